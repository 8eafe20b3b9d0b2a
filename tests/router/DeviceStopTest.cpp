// A device that stops by itself (a driver whose thread ended, one that fails every block, one
// that reports an error) stops the route: within a second the status says so, its devices are
// closed, the application hears of it once, and nothing runs any more. A machine that stalls
// (a device's thread held, the burst after it, the whole process stopped for a while) stops
// nothing. The router checks its devices itself ten times a second; here the checks are made by
// hand on the manual clock, so that simulated time alone decides.
#include "RouterScenario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace brindle::test
{

namespace
{
    constexpr double rate = 48000;
    constexpr double checkInterval = 0.1;

    enum class Failure { halts, failsEveryBlock, reportsAnError };

    const char* nameOf (Failure failure)
    {
        return failure == Failure::halts ? "halts" : failure == Failure::failsEveryBlock ? "failsEveryBlock" : "reportsAnError";
    }

    SimulatedDeviceConfig failingAfter (SimulatedDeviceConfig config, Failure failure, std::int64_t frames)
    {
        switch (failure)
        {
            case Failure::halts: return config.withStreamHalt (frames);
            case Failure::failsEveryBlock: return config.withFailingBlocks (frames);
            case Failure::reportsAnError: return config.withStreamError (frames);
        }
        return config;
    }

    /** A router whose devices are checked every 100 ms of simulated time, as its timer does. */
    struct CheckedRoute
    {
        RouterScenario s;
        int errorsHeard = 0;

        CheckedRoute() { s.router->onDeviceError = [this] { ++errorsHeard; }; }

        /** Runs for `seconds`, checking every 100 ms; the simulated time the route stopped at, or
            a negative number when it did not. */
        double run (double seconds)
        {
            for (double t = 0; t < seconds; t += checkInterval)
            {
                s.advanceSeconds (checkInterval);
                if (s.router->checkDevices())
                    return t + checkInterval;
            }
            return -1;
        }

        std::int64_t blocksRun()
        {
            std::int64_t blocks = 0;
            for (const auto& name : { "Capture", "Speakers", "Interface" })
                if (auto endpoint = s.system->getEndpoint (name))
                    blocks += endpoint->getBlocksRun();
            return blocks;
        }
    };

    struct StopCase
    {
        const char* end;        // which device fails: "input", "output" or "duplex"
        Failure failure;
    };

    std::string caseName (const StopCase& c) { return std::string (c.end) + "_" + nameOf (c.failure); }
    void PrintTo (const StopCase& c, std::ostream* out) { *out << caseName (c); }
}

class ADeviceThatStops : public testing::TestWithParam<StopCase> {};

TEST_P (ADeviceThatStops, StopsTheRouteWithinASecondWithItsNameAndThenNothingRuns)
{
    const auto c = GetParam();
    const std::string end = c.end;
    constexpr double failsAt = 2.0;
    const auto failAfterFrames = (std::int64_t) (failsAt * rate);

    CheckedRoute route;
    auto capture = SimulatedDeviceConfig::input ("Capture", sineSignal (200, 0.5f)).withChannels (2, 0).withSettledBufferSize (512);
    auto speakers = SimulatedDeviceConfig::output ("Speakers").withSettledBufferSize (256);
    auto interface = SimulatedDeviceConfig::duplex ("Interface", sineSignal (200, 0.5f)).withSettledBufferSize (256);
    route.s.system->add (end == "input" ? failingAfter (capture, c.failure, failAfterFrames) : capture);
    route.s.system->add (end == "output" ? failingAfter (speakers, c.failure, failAfterFrames) : speakers);
    route.s.system->add (end == "duplex" ? failingAfter (interface, c.failure, failAfterFrames) : interface);

    const auto chosen = end == "duplex" ? RouterScenario::route ("Interface", "Interface", rate, 256)
                                        : RouterScenario::route ("Capture", "Speakers", rate, 256);
    ASSERT_TRUE (route.s.router->setRoute (chosen));

    const double stoppedAt = route.run (failsAt + 3);
    ASSERT_GT (stoppedAt, 0) << "the route was not stopped";
    EXPECT_GT (stoppedAt, failsAt - checkInterval) << "not before the device failed";
    EXPECT_LE (stoppedAt, failsAt + 1.0) << "within a second of it";

    const auto status = route.s.router->getStatus();
    const auto name = end == "input" ? "Capture" : end == "output" ? "Speakers" : "Interface";
    EXPECT_FALSE (status.running);
    EXPECT_EQ (status.error, juce::String (name) + " stopped.");
    EXPECT_EQ (status.outputRate, 0.0) << "its devices closed";
    EXPECT_EQ (status.latencyMs, 0.0);
    EXPECT_EQ (route.errorsHeard, 1) << "the application heard of it once";
    EXPECT_FALSE (route.s.router->isDesignerRunning());

    // Quiet from now on: no device runs, and the check finds nothing more to stop.
    const auto blocks = route.blocksRun();
    EXPECT_EQ (route.run (5), -1);
    EXPECT_EQ (route.blocksRun(), blocks);
    EXPECT_EQ (route.errorsHeard, 1);

    // The same route sent again opens again (the device is fine once more when it starts anew).
    EXPECT_TRUE (route.s.router->setRoute (chosen));
    EXPECT_TRUE (route.s.router->getStatus().error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Stops, ADeviceThatStops,
                          testing::Values (StopCase { "input", Failure::halts }, StopCase { "output", Failure::halts },
                                           StopCase { "duplex", Failure::halts }, StopCase { "input", Failure::failsEveryBlock },
                                           StopCase { "output", Failure::failsEveryBlock }, StopCase { "duplex", Failure::failsEveryBlock },
                                           StopCase { "output", Failure::reportsAnError }),
                          [] (const auto& info) { return caseName (info.param); });

// Stalls of either device and of both, once and every 300 ms, with the burst of blocks after
// each, and stops of the whole process (nothing runs and nothing is checked for a while, and
// the first check after it comes before the devices' first block): nothing of it stops a route.
TEST (DeviceStop, StallsBurstsAndStopsOfTheWholeProcessStopNothing)
{
    CheckedRoute route;
    route.s.system->add (SimulatedDeviceConfig::input ("Capture", sineSignal (200, 0.5f)).withChannels (2, 0).withSettledBufferSize (512));
    route.s.system->add (SimulatedDeviceConfig::output ("Speakers").withSettledBufferSize (256));
    ASSERT_TRUE (route.s.router->setRoute (RouterScenario::route ("Capture", "Speakers", rate, 256)));
    const auto input = route.s.system->getEndpoint ("Capture");
    const auto output = route.s.system->getEndpoint ("Speakers");
    const auto hold = [] (SimulatedEndpoint& device, int ms) { device.holdStream (device.getBlocksRun(), std::chrono::milliseconds (ms)); };

    ASSERT_EQ (route.run (2), -1);

    for (int ms : { 10, 60, 200, 450 })
    {
        for (auto* held : { input.get(), output.get() })
        {
            hold (*held, ms);
            ASSERT_EQ (route.run (1), -1) << held->getName() << " held for " << ms << " ms";
        }

        hold (*input, ms);
        hold (*output, ms);
        ASSERT_EQ (route.run (1), -1) << "both held for " << ms << " ms";
    }

    for (int i = 0; i < 60; ++i)
    {
        hold (*(i % 2 ? input : output), 60);
        ASSERT_EQ (route.run (0.3), -1) << "a stall every 300 ms, " << i;
    }

    // The whole process stopped for 650 ms and for 1.5 s: the devices' threads with it, and the
    // watch's. The first check afterwards comes before the devices have run again, the next one
    // after they caught up what the stop held back.
    for (int ms : { 650, 650, 1500, 650 })
    {
        hold (*input, ms + 50);
        hold (*output, ms + 50);
        route.s.advanceSeconds (ms * 0.001);
        ASSERT_FALSE (route.s.router->checkDevices()) << "the first check after a stop of " << ms << " ms";
        route.s.advanceSeconds (0.06);
        ASSERT_FALSE (route.s.router->checkDevices()) << "the second";
        ASSERT_EQ (route.run (1), -1) << "after the stop";
    }

    EXPECT_TRUE (route.s.router->isRunning());
    EXPECT_EQ (route.errorsHeard, 0);
}

// A device may take a while to deliver its first block (a sink that wakes up first): it is
// waited for up to 5 s; one that never delivers any stops the route then.
TEST (DeviceStop, AFirstBlockIsWaitedForLongerThanTheNext)
{
    for (int firstBlockMs : { 2000, 8000 })
    {
        CheckedRoute route;
        route.s.system->add (SimulatedDeviceConfig::duplex ("Interface", sineSignal (200, 0.5f)).withSettledBufferSize (256));
        const auto interface = route.s.system->getEndpoint ("Interface");
        ASSERT_TRUE (route.s.router->setRoute (RouterScenario::route ("Interface", "Interface", rate, 256)));
        interface->holdStream (0, std::chrono::milliseconds (firstBlockMs));

        const double stoppedAt = route.run (10);
        if (firstBlockMs < 5000)
        {
            EXPECT_EQ (stoppedAt, -1) << "a first block after " << firstBlockMs << " ms";
            EXPECT_GT (interface->getBlocksRun(), 0);
        }
        else
        {
            EXPECT_GE (stoppedAt, 4.9) << "no block in " << firstBlockMs << " ms";
            EXPECT_LE (stoppedAt, 5.5);
            EXPECT_EQ (route.s.router->getStatus().error, "Interface stopped.");
        }
    }
}

// A route that is closed, or replaced, is not watched any more: its old devices' silence stops
// nothing, and the new route is watched from its own start.
TEST (DeviceStop, OnlyTheRunningRouteIsWatched)
{
    CheckedRoute route;
    route.s.system->add (SimulatedDeviceConfig::duplex ("Interface", sineSignal (200, 0.5f)).withSettledBufferSize (256));
    route.s.system->add (SimulatedDeviceConfig::input ("Capture", sineSignal (200, 0.5f)).withChannels (2, 0));
    route.s.system->add (SimulatedDeviceConfig::output ("Speakers"));

    ASSERT_TRUE (route.s.router->setRoute (RouterScenario::route ("Interface", "Interface", rate, 256)));
    route.s.advanceSeconds (1);
    route.s.router->running = false;
    route.s.router->closeDevices();
    EXPECT_EQ (route.run (3), -1);
    EXPECT_EQ (route.s.router->getStatus().error, "");

    ASSERT_TRUE (route.s.router->setRoute (RouterScenario::route ("Capture", "Speakers", rate, 256)));
    EXPECT_EQ (route.run (3), -1);
    EXPECT_TRUE (route.s.router->isRunning());
    EXPECT_EQ (route.errorsHeard, 0);
}

} // namespace brindle::test
