// The JACK type, its client and its routes on jackd itself (JACK's own server, with its dummy
// driver), through jackd's own library, as a desktop without PipeWire runs them: the server ended
// under a route (as a person stops it, and as a crash does), restarted again and again while the
// lists are asked for, and a source that leaves under a route. The process lives through all of
// it, says what stopped, and plays again once the route is sent again.
//
// The server is started by the test under a name of its own; the binary runs with a /dev/shm of
// its own (tests/support/with-private-shm.sh), where a killed server leaves what it had.
#include "JackOnlyDeviceManager.h"
#include "JackdServer.h"
#include "MessageLoop.h"
#include "TemporaryFolder.h"

#include "engine/AudioRouter.h"
#include "engine/DeviceLists.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>

namespace brindle::test
{

namespace
{
    constexpr int generousMs = 20000;   // far above what any step takes, even under a sanitiser

    const char* signalName (int signal) { return signal == SIGKILL ? "SIGKILL" : "SIGTERM"; }

    struct JackdRig
    {
        JackdServer jackd { BRINDLE_JACK_SIGNAL, BRINDLE_DAEMON_SCRIPT };
        TemporaryFolder folder;
        juce::File sine = folder.get().getChildFile ("sine.wav");
        std::unique_ptr<AudioRouter> router;
        int errorsHeard = 0;

        JackdRig()
        {
            JackdServer::writeSineWav (sine, 1000.0, 2.0);
            router = std::make_unique<AudioRouter> (std::make_unique<JackOnlyDeviceManager> (JackFunctions::library()));
            router->onDeviceError = [this] { ++errorsHeard; };
        }

        ~JackdRig()
        {
            router.reset();
            jackd.end (SIGTERM);
        }

        bool startWithSource (const std::function<void()>& meanwhile = {})
        {
            return jackd.start (meanwhile) && jackd.startPlayer ("source", sine);
        }

        juce::StringArray inputs() { return getInputDeviceNames (router->getDeviceManager(), "JACK"); }

        bool sendRoute()
        {
            AudioRoute route;
            route.deviceType = "JACK";
            route.inputDevice = "source";
            route.outputDevice = "system";
            return router->setRoute (route);
        }

        // The lists, asked over and over as the console does once it hears the devices changed,
        // until the server's end reached the process (they are empty then), without the message
        // loop: the route's own check has not looked yet.
        bool listsEmptyBeforeTheRouteLooked()
        {
            const auto deadline = juce::Time::getMillisecondCounter() + generousMs;
            while (juce::Time::getMillisecondCounter() < deadline)
                if (inputs().isEmpty())
                    return true;
            return false;
        }

        // What the route plays, recorded from its first output by a client of the server's own:
        // the sine comes out (the flat correction leaves it as it is).
        bool plays()
        {
            const auto file = folder.get().getChildFile ("played.f32");
            if (! jackd.startRecorder ("tap", file, 1, { "Duzezavure:out_1" }))
                return false;

            bool heard = false;
            const auto deadline = juce::Time::getMillisecondCounter() + generousMs;
            while (! heard && juce::Time::getMillisecondCounter() < deadline)
            {
                pumpFor (20);
                juce::MemoryBlock bytes;
                file.loadFileAsData (bytes);
                const auto frames = (int) (bytes.getSize() / sizeof (float));
                if (frames < 4800)
                    continue;
                const auto* samples = static_cast<const float*> (bytes.getData());
                double sum = 0.0;
                for (int i = frames - 4800; i < frames; ++i)
                    sum += samples[i] * samples[i];
                heard = std::sqrt (sum / 4800) > 0.3;      // the sine's 0.35 RMS, give or take
            }

            jackd.endClient ("tap", SIGTERM);
            return heard;
        }
    };
}

// jackd ended under a running route, five times, by a person (SIGTERM: the server tells its
// clients) and by a crash (SIGKILL), the lists asked before the route's own check saw it: the
// process lives, the route stops saying why, and sent again once the server is back, it plays.
TEST (Jackd, TheServerEndingUnderARouteStopsItAndTheRouteSentAgainPlays)
{
    JackdRig rig;
    ASSERT_EQ (JackFunctions::library().afterShutdown, JackFunctions::AfterShutdown::leaveAlone) << "jackd's library is loaded";

    for (int round = 0; round < 5; ++round)
    {
        const int signal = round % 2 == 0 ? SIGTERM : SIGKILL;
        SCOPED_TRACE (juce::String ("round ") + juce::String (round) + ", " + signalName (signal));
        ASSERT_TRUE (rig.startWithSource());
        ASSERT_TRUE (rig.sendRoute()) << rig.router->getStatus().error;
        EXPECT_EQ (rig.router->getStatus().outputRate, 48000.0);
        ASSERT_TRUE (rig.plays());

        rig.jackd.end (signal);
        ASSERT_TRUE (rig.listsEmptyBeforeTheRouteLooked());
        ASSERT_TRUE (pumpUntil ([&] { return ! rig.router->isRunning(); }, generousMs));
        EXPECT_EQ (rig.router->getStatus().error, "The sound server stopped.");
        EXPECT_EQ (rig.errorsHeard, round + 1);
    }

    ASSERT_TRUE (rig.startWithSource());
    EXPECT_TRUE (pumpUntil ([&] { return rig.inputs().contains ("source"); }, generousMs)) << "the new server listed";
    ASSERT_TRUE (rig.sendRoute()) << rig.router->getStatus().error;
    EXPECT_TRUE (rig.plays());
}

// jackd restarted thirty times while no route runs, ended each time by a person or by a crash, the
// lists asked while it starts, once it runs and while it goes: the process lives, the lists show
// the source of each new server and nothing once it went, and a route sent at the end plays.
TEST (Jackd, TheListsLiveThroughThirtyRestartsOfTheServer)
{
    JackdRig rig;
    const auto ask = [&] { rig.inputs(); };

    for (int restart = 0; restart < 30; ++restart)
    {
        const int signal = restart % 2 == 0 ? SIGTERM : SIGKILL;
        SCOPED_TRACE (juce::String ("restart ") + juce::String (restart) + ", " + signalName (signal));
        ASSERT_TRUE (rig.startWithSource (ask));
        ASSERT_TRUE (pumpUntil ([&] { return rig.inputs().contains ("source"); }, generousMs));
        rig.jackd.end (signal);
        ASSERT_TRUE (rig.listsEmptyBeforeTheRouteLooked());
        pumpFor (10);
    }

    ASSERT_TRUE (rig.startWithSource (ask));
    ASSERT_TRUE (rig.sendRoute()) << rig.router->getStatus().error;
    EXPECT_TRUE (rig.plays());
}

// The route's source leaves under it, closing itself (SIGTERM) or killed: the route stops naming
// it, and the process lives on with the server.
TEST (Jackd, ASourceThatLeavesStopsTheRouteNamingIt)
{
    JackdRig rig;
    ASSERT_TRUE (rig.startWithSource());

    for (const int signal : { SIGTERM, SIGKILL })
    {
        SCOPED_TRACE (signalName (signal));
        if (! rig.inputs().contains ("source"))
        {
            ASSERT_TRUE (rig.jackd.startPlayer ("source", rig.sine));
        }
        ASSERT_TRUE (rig.sendRoute()) << rig.router->getStatus().error;
        ASSERT_TRUE (rig.plays());

        const int errorsBefore = rig.errorsHeard;
        rig.jackd.endClient ("source", signal);
        ASSERT_TRUE (pumpUntil ([&] { return ! rig.router->isRunning(); }, generousMs));
        EXPECT_EQ (rig.router->getStatus().error, "source stopped.");
        EXPECT_EQ (rig.errorsHeard, errorsBefore + 1);
        EXPECT_TRUE (rig.jackd.listsPort ("system:playback_1")) << "the server runs on";
    }
}

} // namespace brindle::test
