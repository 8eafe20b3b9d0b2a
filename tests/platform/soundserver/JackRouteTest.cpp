// Routes on a JACK server (one in memory): a route opens only onto clients the server has, and
// stops, saying why, when the server stops or a client it plays into leaves; then it is closed,
// and the same route sent again after the server is back plays.
#include "FakeJackServer.h"
#include "MessageLoop.h"

#include "engine/AudioRouter.h"
#include "engine/DeviceLists.h"
#include "platform/soundserver/JackDeviceType.h"

#include <gtest/gtest.h>

namespace brindle::test
{

namespace
{
    AudioRoute jackRoute (const char* input, const char* output)
    {
        AudioRoute route;
        route.deviceType = "JACK";
        route.inputDevice = input;
        route.outputDevice = output;
        return route;
    }

    struct JackRig
    {
        FakeJackServer server;
        std::unique_ptr<AudioRouter> router;
        int errorsHeard = 0;

        JackRig()
        {
            server.addSink ("Virtual_Cable");
            server.addSink ("Speakers");
            router = std::make_unique<AudioRouter> (std::make_unique<JackOnlyDeviceManager> (server.functions()));
            router->onDeviceError = [this] { ++errorsHeard; };
        }

        ~JackRig() { router.reset(); }

        /** A cycle, then the router's check of its devices. */
        bool cycleAndCheck()
        {
            server.runCycle (256, 0.25f);
            return router->checkDevices();
        }
    };
}

TEST (JackRoute, ARouteOntoAClientTheServerDoesNotHaveIsRefusedNamingIt)
{
    struct Case { const char* input; const char* output; const char* refused; const char* error; };
    const Case cases[] = {
        { "Cable", "Speakers", "", "Could not open Cable." },
        { "Virtual_Cable", "Headphones", "", "Could not open Headphones." },
        { "Virtual_Cable", "Speakers", "Speakers", "Could not open Speakers." },
        { "Virtual_Cable", "Speakers", "Virtual_Cable", "Could not open Virtual_Cable." },
    };

    for (const auto& c : cases)
    {
        JackRig rig;
        rig.server.refuseConnectionsTo (c.refused);
        EXPECT_FALSE (rig.router->setRoute (jackRoute (c.input, c.output))) << c.input << " to " << c.output;

        const auto status = rig.router->getStatus();
        EXPECT_FALSE (status.running);
        EXPECT_EQ (status.error, c.error);
        EXPECT_EQ (status.outputRate, 0.0);
        EXPECT_EQ (rig.server.getOwnPorts(), 0) << "nothing left registered";
        EXPECT_EQ (rig.router->getCurrentRoute().inputDevice, c.input) << "the route is kept as asked";
    }
}

TEST (JackRoute, TheServerStoppingStopsTheRouteClosesItsClientAndTheSameRoutePlaysOnceItIsBack)
{
    JackRig rig;
    ASSERT_TRUE (rig.router->setRoute (jackRoute ("Virtual_Cable", "Speakers")));
    ASSERT_FALSE (rig.cycleAndCheck());
    EXPECT_TRUE (rig.router->getStatus().duplex);

    rig.server.stop();
    EXPECT_TRUE (rig.router->checkDevices());
    const auto status = rig.router->getStatus();
    EXPECT_FALSE (status.running);
    EXPECT_EQ (status.error, "The sound server stopped.");
    EXPECT_EQ (rig.errorsHeard, 1);

    // The type lets go of the client once it hears of the shutdown; the route's device already
    // did: nothing of ours stays in the server.
    EXPECT_TRUE (pumpUntil ([&] { return rig.server.getOpenClients() == 0; })) << rig.server.getOpenClients() << " clients left open";
    EXPECT_TRUE (getInputDeviceNames (rig.router->getDeviceManager(), "JACK").isEmpty());

    rig.server.restart();
    rig.server.addSink ("Virtual_Cable");
    rig.server.addSink ("Speakers");
    EXPECT_EQ (getInputDeviceNames (rig.router->getDeviceManager(), "JACK"), juce::StringArray ({ "Virtual_Cable", "Speakers" }));
    ASSERT_TRUE (rig.router->setRoute (jackRoute ("Virtual_Cable", "Speakers")));
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE (rig.cycleAndCheck());
    EXPECT_NEAR (rig.server.written ("Duzezavure:out_1")[255], 0.25f, 0.05f) << "the route plays what comes in";
    EXPECT_TRUE (rig.router->getStatus().running);
    EXPECT_TRUE (rig.router->getStatus().error.isEmpty());
}

TEST (JackRoute, TheSpeakersLeavingStopsTheRouteButOtherClientsComingAndGoingDoNot)
{
    JackRig rig;
    ASSERT_TRUE (rig.router->setRoute (jackRoute ("Virtual_Cable", "Speakers")));

    for (int i = 0; i < 5; ++i)
    {
        rig.server.addClient ("Player", {}, { "output_FL", "output_FR" });
        ASSERT_FALSE (rig.cycleAndCheck());
        rig.server.removeClient ("Player");
        ASSERT_FALSE (rig.cycleAndCheck());
    }

    rig.server.removeClient ("Speakers");
    EXPECT_TRUE (rig.cycleAndCheck());
    EXPECT_EQ (rig.router->getStatus().error, "Speakers stopped.");
    EXPECT_FALSE (rig.router->isRunning());
    EXPECT_EQ (rig.errorsHeard, 1);
    EXPECT_EQ (rig.server.getOwnPorts(), 0) << "the route's ports let go";
    EXPECT_EQ (rig.server.getOpenClients(), 1) << "the client stays for listing while the server runs";
}

// Cycles with no time between them are a fault unless the server freewheels (renders as fast as
// it can, for an export, say): then they stop nothing, and once it is back in real time they do.
// The server's clock stands still, so no cycle takes time however slow this machine is.
TEST (JackRoute, CyclesFasterThanTimeStopTheRouteOnlyWhileTheServerKeepsRealTime)
{
    JackRig rig;
    ASSERT_TRUE (rig.router->setRoute (jackRoute ("Virtual_Cable", "Speakers")));
    ASSERT_FALSE (rig.cycleAndCheck());

    rig.server.holdClock (true);
    rig.server.freewheel (true);
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 400; ++i)
            rig.server.runCycle (1024);
        ASSERT_FALSE (rig.router->checkDevices()) << "freewheeling, round " << round;
    }

    rig.server.freewheel (false);
    for (int i = 0; i < 400; ++i)
        rig.server.runCycle (1024);
    EXPECT_TRUE (rig.router->checkDevices());
    EXPECT_EQ (rig.router->getStatus().error, "Speakers stopped.");
}

// A client the server will no longer run (PipeWire's library gives up on an idle client without a
// word) fails one route, and is replaced for the next: a route is never stuck on it. The server
// runs on, so the client is closed, also with jackd's library, which leaves alone only a client
// whose server went: a refused one would otherwise stay in its graph.
TEST (JackRoute, AClientTheServerWillNotRunIsReplacedForTheNextRoute)
{
    for (const bool jackds : { false, true })
    {
        SCOPED_TRACE (jackds ? "jackd's library" : "PipeWire's library");
        JackRig rig;
        if (jackds)
            rig.server.behaveAsJackdsLibrary();
        getInputDeviceNames (rig.router->getDeviceManager(), "JACK");
        rig.server.giveUpOnOwnClients();
        EXPECT_FALSE (rig.router->setRoute (jackRoute ("Virtual_Cable", "Speakers")));
        EXPECT_EQ (rig.router->getStatus().error, "Could not open Speakers.");

        EXPECT_TRUE (rig.router->setRoute (jackRoute ("Virtual_Cable", "Speakers")));
        EXPECT_FALSE (rig.cycleAndCheck());
        EXPECT_EQ (rig.server.getClientsOpened(), 2);
        EXPECT_EQ (rig.server.getOpenClients(), 1) << "the refused client closed";
        EXPECT_EQ (rig.server.getCallsAfterShutdown().joinIntoString (", "), "");
    }
}

} // namespace brindle::test
