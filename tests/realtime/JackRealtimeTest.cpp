#include "FakeJackServer.h"
#include "RealtimeGuard.h"

#include "engine/AudioRouter.h"
#include "platform/soundserver/JackDeviceType.h"

#include <gtest/gtest.h>

namespace brindle::test
{

// A JACK route's cycle, from the server's call through the device's hand-over to the router's
// correction, the watch's count included: nothing allocated, no lock taken.
TEST (JackRealtime, ACycleOfAJackRouteNeitherAllocatesNorLocks)
{
    FakeJackServer server;
    server.addSink ("Virtual_Cable");
    server.addSink ("Speakers");
    AudioRouter router (std::make_unique<JackOnlyDeviceManager> (server.functions()));

    AudioRoute route;
    route.deviceType = "JACK";
    route.inputDevice = "Virtual_Cable";
    route.outputDevice = "Speakers";
    ASSERT_TRUE (router.setRoute (route));

    CorrectionState state;
    state.bandCount = 8;
    state.correctionPct = 80;
    for (int j = 0; j < 8; ++j)
        state.bands[(size_t) j].gainDb = j % 2 ? 3.0 : -4.0;
    router.applyState (state);

    for (int cycle = 0; cycle < 4; ++cycle)
    {
        RealtimeGuard guard;
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ (server.runCycle (1024, 0.3f), 1);
        EXPECT_EQ (guard.allocations(), 0u) << "round " << cycle;
        EXPECT_EQ (guard.locks(), 0u) << "round " << cycle;
    }

    router.running = false;
    router.closeDevices();
    router.stopDesigner();
}

} // namespace brindle::test
