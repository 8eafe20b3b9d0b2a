/*
 * Tests how AudioRouter opens, sizes, reports on and tears down an audio route, using a
 * RouterScenario that pairs a simulated device system with a router. Each test adds simulated
 * devices to `s.system`, calls `setRoute` and then reads the router's queue sizing, rate ratio,
 * status, designer and engine state, or the endpoints' start counts and captures. Simulated time
 * moves only through `advanceSeconds` or `pumpUntil`, so device blocks and the states they carry
 * take effect only after one of those calls. Failure cases check that a failed `setRoute` still
 * records the requested route but leaves no device streaming and every counter zeroed.
 */
#include "RouterScenario.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brindle::test
{

namespace
{
    /** A manager that offers no device type at all. */
    struct NoTypesManager final : juce::AudioDeviceManager
    {
        // Adds nothing to the array, so the manager has no device type and the router can open no
        // device at all.
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>&) override {}
    };

    // Shared checks after a failed setRoute: the attempted route is recorded as current even
    // though nothing runs, the status counters from the earlier running route are back at zero,
    // and the status carries the same error text as getLastError.
    void expectIdleAfterFailure (const RouterScenario& s, const AudioRoute& route, const char* name)
    {
        const auto& router = *s.router;
        const auto& current = router.getCurrentRoute();
        EXPECT_EQ (current.inputDevice, route.inputDevice) << name;
        EXPECT_EQ (current.outputDevice, route.outputDevice) << name;
        EXPECT_EQ (current.queueMs, route.queueMs) << name;
        EXPECT_FALSE (router.isRunning()) << name;
        EXPECT_FALSE (router.isDesignerRunning()) << name;

        const auto status = router.getStatus();
        EXPECT_EQ (status.dropouts, 0) << name;
        EXPECT_EQ (status.overruns, 0) << name;
        EXPECT_EQ (status.inputFrames, 0) << name;
        EXPECT_EQ (status.outputRate, 0.0) << name << ": no device is left open";
        EXPECT_EQ (status.inputRate, 0.0) << name;
        EXPECT_EQ (status.latencyMs, 0.0) << name;
        EXPECT_EQ (status.error, router.getLastError()) << name;
    }
}

// With two devices the queue is sized from the route: 30 ms at 48000 Hz gives a target of 1440
// frames.
TEST (AudioRouter, ATwoDeviceRouteIsSizedFromWhatTheDevicesRunAt)
{
    RouterScenario s;
    // The cable's default buffer of 480 frames is what the prefill below takes half of.
    s.system->add (SimulatedDeviceConfig::cablePair().withDefaultBufferSize (480));
    s.system->add (SimulatedDeviceConfig::output ("Speakers"));

    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("CABLE Output", "Speakers", 48000, 480, 30))) << s.router->getLastError();

    EXPECT_FALSE (s.router->isDuplex());
    EXPECT_TRUE (s.router->isRunning());
    EXPECT_TRUE (s.router->isDesignerRunning());
    EXPECT_EQ (s.router->getMaxBlock(), 2048);
    EXPECT_EQ (s.router->getTargetFrames(), 1440);
    EXPECT_EQ (s.router->getFifo().getCapacity(), 6849);
    // 1440 target plus 480 / 2 = 240 gives the 1680 frames expected here.
    EXPECT_EQ (s.router->getFifo().getFill(), 1680) << "the prefill: target plus half an input buffer";
    EXPECT_EQ (s.router->getRateRatio(), 1.0);
    EXPECT_TRUE (s.router->getLastError().isEmpty());
}

TEST (AudioRouter, AShortQueueIsRaisedToSixtyFourFrames)
{
    // Both a 1 ms queue (44.1 frames at 44100 Hz) and a zero queue fall below the floor, so each
    // ends at 64 frames.
    for (int queueMs : { 1, 0 })
    {
        RouterScenario s;
        s.system->add (SimulatedDeviceConfig::cablePair());
        s.system->add (SimulatedDeviceConfig::output ("Speakers"));
        ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("CABLE Output", "Speakers", 44100, 256, queueMs)));
        EXPECT_EQ (s.router->getTargetFrames(), 64) << queueMs;
    }
}

TEST (AudioRouter, DevicesThatSettleOnOtherRatesGiveTheNominalRatio)
{
    RouterScenario s;
    // The devices settle on 44100 and 48000 Hz, not on the route's 96000, so the settled rates
    // decide the sizing.
    s.system->add (SimulatedDeviceConfig::input ("Capture").withChannels (2, 0).withSettledRate (44100));
    s.system->add (SimulatedDeviceConfig::output ("Speakers").withSettledRate (48000));

    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("Capture", "Speakers", 96000, 256, 30)));
    // 44100 / 48000 = 0.91875, the input rate over the output rate.
    EXPECT_DOUBLE_EQ (s.router->getRateRatio(), 0.91875);
    // 30 ms at the input's 44100 Hz is 1323 frames.
    EXPECT_EQ (s.router->getTargetFrames(), 1323) << "input frames at 44.1 kHz";
    EXPECT_EQ (s.router->getDrift().sampleRate, 48000.0) << "the loop runs on the output clock";
    EXPECT_EQ (s.router->getEngine().getSampleRate(), 48000.0);
}

TEST (AudioRouter, EqualNamesOpenOneDuplexDevice)
{
    RouterScenario s;
    s.system->add (SimulatedDeviceConfig::duplex ("Interface").withSettledBufferSize (480));

    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("Interface", "Interface")));
    EXPECT_TRUE (s.router->isDuplex());
    // One duplex device needs no queue between two clocks, so the target stays 0 and the ratio 1.
    EXPECT_EQ (s.router->getTargetFrames(), 0);
    EXPECT_EQ (s.router->getRateRatio(), 1.0);
    EXPECT_EQ (s.system->getEndpoint ("Interface")->getStartCount(), 1) << "started once, with the output tap";

    const auto status = s.router->getStatus();
    EXPECT_EQ (status.inputRate, status.outputRate);
    EXPECT_EQ (status.inputBufferSize, status.bufferSize);
    EXPECT_NEAR (status.latencyMs, 10.3125, 1e-9);
}

TEST (AudioRouter, FailuresLeaveTheRouteInForceAndNothingOpen)
{
    // One failure case: the two device names to route, the error text expected and the isDuplex
    // value the router takes from those names even though the open fails.
    struct Case
    {
        const char* name;
        juce::String input, output;
        juce::String expectedError;
        bool expectedDuplex;
    };

    // Equal names select the duplex path and different names the two-device path, so each failure
    // mode is covered on both paths, plus empty names and names that differ only in case.
    const Case cases[] = {
        { "duplex device not created", "Nowhere", "Nowhere", "Could not open Nowhere.", true },
        { "duplex device fails to open", "Broken duplex", "Broken duplex", "duplex refused", true },
        { "output device not created", "CABLE Output", "Nowhere", "Could not open the output device.", false },
        { "no output named", "CABLE Output", "", "Could not open the output device.", false },
        { "output device fails to open", "CABLE Output", "Broken speakers", "speakers refused", false },
        { "input device not created", "Nowhere", "Speakers", "Could not open the input device.", false },
        { "no input named", "", "Speakers", "Could not open the input device.", false },
        { "input device fails to open", "Broken capture", "Speakers", "capture refused", false },
        { "names differing in case are two devices", "speakers", "Speakers", "Could not open the input device.", false },
    };

    for (const auto& c : cases)
    {
        RouterScenario s;
        s.system->add (SimulatedDeviceConfig::cablePair());
        s.system->add (SimulatedDeviceConfig::output ("Speakers"));
        s.system->add (SimulatedDeviceConfig::duplex ("Broken duplex").withOpenError ("duplex refused"));
        s.system->add (SimulatedDeviceConfig::output ("Broken speakers").withOpenError ("speakers refused"));
        s.system->add (SimulatedDeviceConfig::input ("Broken capture").withChannels (2, 0).withOpenError ("capture refused"));

        // A running route first, so that a failure is seen to close it.
        ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("CABLE Output", "Speakers")));
        // Running for 0.1 s first gives the old route nonzero counters, so expectIdleAfterFailure
        // shows that the failure zeroes them.
        s.advanceSeconds (0.1);

        const auto route = RouterScenario::route (c.input, c.output);
        EXPECT_FALSE (s.router->setRoute (route)) << c.name;
        EXPECT_EQ (s.router->getLastError(), c.expectedError) << c.name;
        EXPECT_EQ (s.router->isDuplex(), c.expectedDuplex) << c.name;
        expectIdleAfterFailure (s, route, c.name);

        // Every endpoint that can stream is checked, including the old route's cable and speakers,
        // so the failed attempt must also have closed the route that was running.
        for (const auto* name : { "Speakers", "CABLE Output", "Broken speakers", "Broken capture" })
            EXPECT_FALSE (s.system->getEndpoint (name)->isStreaming()) << c.name << ": " << name;
    }
}

TEST (AudioRouter, NoDeviceTypeAtAllIsReported)
{
    // A bare router with the manager above, without a RouterScenario, so no simulated device type
    // is present.
    AudioRouter router (std::make_unique<NoTypesManager>());
    EXPECT_FALSE (router.setRoute (RouterScenario::route ("a", "b")));
    EXPECT_EQ (router.getLastError(), "No audio device type available.");
    // The requested route is stored even though no device type exists.
    EXPECT_EQ (router.getCurrentRoute().inputDevice, "a");
    EXPECT_FALSE (router.isDuplex()) << "keeps its earlier value";
}

TEST (AudioRouter, AnUnknownDeviceTypeOpensOnTheFirstAvailable)
{
    RouterScenario s;
    s.system->add (SimulatedDeviceConfig::duplex ("Interface"));

    auto route = RouterScenario::route ("Interface", "Interface");
    route.deviceType = "No such back end";
    // The first type offered is the platform's own, which has no such device here.
    const bool opened = s.router->setRoute (route);
    // Which type the manager offers first depends on the platform, so the assertion branches on
    // it.
    const auto firstType = s.router->getDeviceManager().getAvailableDeviceTypes()[0]->getTypeName();

    if (firstType == "Simulated")
        EXPECT_TRUE (opened);
    else
        EXPECT_EQ (s.router->getLastError(), "Could not open Interface.") << "tried on " << firstType;
}

TEST (AudioRouter, AnInputWithoutAUsableDefaultBufferIsOpenedWithTheRoutesBuffer)
{
    RouterScenario s;
    // A default buffer of 0 is unusable, so the input is opened with the route's 128 frames
    // instead.
    s.system->add (SimulatedDeviceConfig::cablePair().withDefaultBufferSize (0));
    s.system->add (SimulatedDeviceConfig::output ("Speakers"));

    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("CABLE Output", "Speakers", 48000, 128, 30)));
    EXPECT_EQ (s.router->getStatus().inputBufferSize, 128);
}

TEST (AudioRouter, ReopeningTheSameRouteResetsTheCounters)
{
    RouterScenario s;
    s.system->add (SimulatedDeviceConfig::cablePair().withSignal (sineSignal (1000, 0.5f)));
    s.system->add (SimulatedDeviceConfig::output ("Speakers"));
    const auto route = RouterScenario::route ("CABLE Output", "Speakers");

    ASSERT_TRUE (s.router->setRoute (route));
    s.advanceSeconds (0.5);
    // Half a second of audio brings the input counter past 20000 frames, so the reset below can be
    // seen.
    EXPECT_GT (s.router->getStatus().inputFrames, 20000);

    ASSERT_TRUE (s.router->setRoute (route));
    EXPECT_EQ (s.router->getStatus().inputFrames, 0);
    // The same route is not kept open: the speakers are stopped and started again, hence two
    // starts.
    EXPECT_EQ (s.system->getEndpoint ("Speakers")->getStartCount(), 2);
}

TEST (AudioRouter, AStateAppliedBeforeAnyRouteTakesEffectOnceOneOpens)
{
    RouterScenario s;
    s.system->add (SimulatedDeviceConfig::duplex ("Interface").withSignal (constantSignal (0.5f)).withCapture (48000));

    // The state is applied while no route exists; the test checks that it is held and used once a
    // route opens.
    CorrectionState state;
    state.outputDb = -20;
    state.correctionPct = 100;
    s.router->applyState (state);

    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("Interface", "Interface")));
    EXPECT_EQ (s.router->getEngine().getDesignerState().outputDb, -20.0) << "taken by the design pass before the devices start";
    s.advanceSeconds (0.5);

    const auto& capture = s.system->getEndpoint ("Interface")->getCapture();
    ASSERT_GT (capture.getNumFrames(), 20000);
    // A constant 0.5 through an output gain of -20 dB (a factor of 0.1) gives 0.05 at the last
    // captured frame.
    EXPECT_NEAR (capture.getSample (0, capture.getNumFrames() - 1), 0.05f, 1e-4f);
    EXPECT_EQ (s.router->getEngine().getTargetOutputDb(), -20.0);
}

TEST (AudioRouter, ARouteChangeDuringAHighTierDesignStopsItAndOpens)
{
    RouterScenario s;
    s.system->add (SimulatedDeviceConfig::duplex ("Interface").withSignal (constantSignal (0.5f)).withCapture (48000));
    const auto route = RouterScenario::route ("Interface", "Interface");
    ASSERT_TRUE (s.router->setRoute (route));

    CorrectionState state;
    // A high-quality FIR with 24 bands gives a long design, so there is time to stop it while it
    // runs.
    state.firQuality = FirQuality::high;
    state.outputDb = -20;
    state.bandCount = 24;
    for (int j = 0; j < 24; ++j)
    {
        auto& band = state.bands[(size_t) j];
        // Band frequencies rise geometrically from 30 Hz (j = 0) to about 12.5 kHz (30 × 1.3^23);
        // even bands boost 5 dB and odd bands cut 4 dB.
        band.freqHz = 30 * std::pow (1.3, j);
        band.gainDb = j % 2 ? -4 : 5;
        band.q = 1.5;
        band.right = j % 3 != 0;
    }
    s.router->applyState (state);

    const auto& engine = s.router->getEngine();
    // Sleeps in 1 ms steps, up to about 20 s, until the designer thread has begun the design.
    for (int k = 0; k < 20000 && engine.getDesignsStarted() == 0; ++k)
        juce::Thread::sleep (1);
    ASSERT_EQ (engine.getDesignsStarted(), 1);

    // The stop must end the design that is running, leaving no finished design and no kernel
    // ready.
    EXPECT_TRUE (s.router->stopDesigner()) << "stopped, not ended by force";
    EXPECT_EQ (engine.getDesignsFinished(), 0) << "the design was abandoned";
    EXPECT_FALSE (engine.isKernelReady());

    // A new route after the stop starts the designer again, and the constant signal is heard at
    // the output.
    ASSERT_TRUE (s.router->setRoute (route));
    EXPECT_TRUE (s.router->isDesignerRunning());
    s.advanceSeconds (0.5);

    const auto& capture = s.system->getEndpoint ("Interface")->getCapture();
    ASSERT_GT (capture.getNumFrames(), 20000);
    EXPECT_GT (capture.getSample (0, capture.getNumFrames() - 1), 0.01f) << "it plays";
}

// The designer idles for a minute at a time here, so only the wake-up that applyState sends
// can start the design within the limit; a stop wakes the idle designer as well.
TEST (AudioRouter, AStateAppliedWhileTheDesignerIdlesIsDesignedAtOnce)
{
    RouterScenario s (SimulatedClock::Mode::manual, 60000);
    s.system->add (SimulatedDeviceConfig::duplex ("Interface").withSignal (constantSignal (0.5f)));
    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("Interface", "Interface")));

    const auto& engine = s.router->getEngine();
    // The designer must have begun its idle wait before the state arrives, or the wake-up would
    // not be tested.
    ASSERT_TRUE (pumpUntil ([&] { return s.router->getDesigner().getIdleWaitsBegun() > 0; }, 20000)) << "the designer went idle";
    ASSERT_EQ (engine.getDesignsStarted(), 0);

    CorrectionState state;
    state.phaseMode = PhaseMode::linear;
    state.firQuality = FirQuality::low;
    s.router->applyState (state);
    // A finished design well before the minute-long idle wait could expire shows that applyState
    // woke the designer.
    EXPECT_TRUE (pumpUntil ([&] { return engine.getDesignsFinished() == 1; }, 20000)) << "woken by the state, not after its idle wait";

    // The kernel waits (no device block has faded it in), so the designer idles again.
    ASSERT_TRUE (pumpUntil ([&] { return s.router->getDesigner().getIdleWaitsBegun() > 1; }, 20000));
    // stopDesigner returns true only when the designer ends by the stop, which here must also
    // interrupt its second idle wait.
    EXPECT_TRUE (s.router->stopDesigner()) << "the stop wakes the idle designer";
}

TEST (AudioRouter, StatusBeforeAnyRouteIsAllZero)
{
    RouterScenario s;
    // Read before any setRoute, every status field is zero, false or empty.
    const auto status = s.router->getStatus();
    EXPECT_FALSE (status.running);
    EXPECT_FALSE (status.duplex);
    EXPECT_TRUE (status.error.isEmpty());
    EXPECT_EQ (status.inputRate, 0.0);
    EXPECT_EQ (status.outputRate, 0.0);
    EXPECT_EQ (status.bufferSize, 0);
    EXPECT_EQ (status.latencyMs, 0.0);
    EXPECT_EQ (status.fillFrames, 0);
    EXPECT_EQ (status.targetFrames, 0);
    EXPECT_EQ (status.correctionPpm, 0.0);
    EXPECT_EQ (status.inputChannels, 0);
    EXPECT_EQ (status.inputBufferSize, 0);
}

TEST (AudioRouter, TheLatencyEstimateAddsUpThePath)
{
    RouterScenario s;
    s.system->add (SimulatedDeviceConfig::cablePair().withDefaultBufferSize (480));
    s.system->add (SimulatedDeviceConfig::output ("Speakers"));
    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("CABLE Output", "Speakers", 48000, 480, 30)));

    // The estimate for a 30 ms queue with 480-frame buffers at 48000 Hz, with no speaker delay
    // yet.
    EXPECT_NEAR (s.router->getStatus().latencyMs, 50.64583, 1e-5);

    // A speaker delay adds to it once the audio thread has taken the state.
    CorrectionState state;
    state.correctionPct = 100;
    state.delayLeftMs = 2;
    s.router->applyState (state);
    // 50 ms of device blocks lets the audio thread take the state; the 2 ms left delay then raises
    // the estimate from 50.64583 to 52.64583 ms.
    s.advanceSeconds (0.05);
    EXPECT_NEAR (s.router->getStatus().latencyMs, 52.64583, 1e-5);
}

TEST (AudioRouter, DeviceListChangesReachTheApplication)
{
    RouterScenario s;
    int changes = 0;
    s.router->onDevicesChanged = [&] { ++changes; };
    // Scanning the types once first means the later device addition counts as a change to a known
    // list.
    s.router->getDeviceManager().getAvailableDeviceTypes(); // the first scan

    s.system->add (SimulatedDeviceConfig::output ("Headphones"));
    EXPECT_TRUE (pumpUntil ([&] { return changes > 0; }));
}

// A device that reports an error has stopped: the route stops with it and says which, the
// application hears of it on the message thread, and nothing is reopened.
TEST (AudioRouter, ADeviceErrorStopsTheRouteAndReachesTheApplicationOnTheMessageThread)
{
    // A real-time clock runs the devices on their own threads, so the error is raised off the
    // message thread.
    RouterScenario s (SimulatedClock::Mode::realTime);
    s.system->add (SimulatedDeviceConfig::cablePair());
    // The speakers report an error after 4800 frames, shortly after the route opens.
    s.system->add (SimulatedDeviceConfig::output ("Speakers").withStreamError (4800));

    bool onMessageThread = false;
    int errors = 0;
    // Records whether the callback ran on the message thread and counts how often it ran.
    s.router->onDeviceError = [&] {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        ++errors;
    };

    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("CABLE Output", "Speakers")));
    EXPECT_TRUE (pumpUntil ([&] { return errors > 0; }, 5000));
    EXPECT_TRUE (onMessageThread);
    // One error reaches the application exactly once.
    EXPECT_EQ (errors, 1);

    const auto status = s.router->getStatus();
    EXPECT_FALSE (status.running);
    EXPECT_EQ (status.error, "Speakers stopped.");
    EXPECT_EQ (status.outputRate, 0.0) << "its devices are closed";
    EXPECT_FALSE (s.system->getEndpoint ("CABLE Output")->isStreaming());
    // A start count of 1 shows the router did not restart the failed speakers by itself.
    EXPECT_EQ (s.system->getEndpoint ("Speakers")->getStartCount(), 1) << "nothing reopens by itself";
}

} // namespace brindle::test
