// A machine that takes a device thread away for a while: the path must come back to its target
// at once, with nothing dropped or overrun afterwards and the drift control's estimate of the
// clocks untouched. Stalls are injected into the simulated devices on the manual clock, so the
// same glitches happen on any machine.
#include "RouterScenario.h"

#include "AudioMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace brindle::test
{

namespace
{
    constexpr double rate = 48000;
    constexpr int inputBlock = 512;
    constexpr int outputBlock = 256;
    constexpr int largestBlock = std::max (inputBlock, outputBlock);
    constexpr double speakersPpm = 120;
    constexpr double toneHz = 200;
    constexpr float toneLevel = 0.5f;

    enum class Side { input, output, both };

    const char* nameOf (Side side)
    {
        return side == Side::input ? "input" : side == Side::output ? "output" : "both";
    }

    /** The correction that absorbs the speakers' clock running fast. */
    double offsetPpm() { return (1.0 / (1.0 + speakersPpm * 1e-6) - 1.0) * 1e6; }

    /** A 200 Hz tone captured on one clock, played on speakers 120 ppm fast, the route open. */
    struct GlitchRig
    {
        RouterScenario s;
        std::shared_ptr<SimulatedEndpoint> input, output;

        explicit GlitchRig (std::int64_t captureFrames = 0)
        {
            s.system->add (SimulatedDeviceConfig::input ("Capture", sineSignal (toneHz, toneLevel))
                               .withChannels (2, 0)
                               .withSettledBufferSize (inputBlock)
                               .withDefaultBufferSize (inputBlock));
            s.system->add (SimulatedDeviceConfig::output ("Speakers")
                               .withClockOffsetPpm (speakersPpm)
                               .withSettledBufferSize (outputBlock)
                               .withCapture (captureFrames));
            input = s.system->getEndpoint ("Capture");
            output = s.system->getEndpoint ("Speakers");
            EXPECT_TRUE (s.router->setRoute (RouterScenario::route ("Capture", "Speakers", rate, outputBlock, 30)));
        }

        /** Holds the side's device thread (or both) for `ms` from its next block. */
        void stall (Side side, double ms)
        {
            const auto duration = std::chrono::nanoseconds ((std::int64_t) (ms * 1e6));

            if (side != Side::output)
                input->holdStream (input->getBlocksRun(), duration);
            if (side != Side::input)
                output->holdStream (output->getBlocksRun(), duration);
        }

        StreamStatus status() const { return s.router->getStatus(); }
        double target() const { return s.router->getTargetFrames(); }

        /** The mean queue fill over `seconds`, read every output block. */
        double meanFill (double seconds)
        {
            const int steps = (int) std::lround (seconds * rate / outputBlock);
            double sum = 0;
            for (int i = 0; i < steps; ++i)
            {
                s.advanceSeconds (outputBlock / rate);
                sum += status().fillFrames;
            }
            return sum / steps;
        }

        /** The mean drift correction over `seconds`, read every 10 ms. */
        double meanPpm (double seconds)
        {
            const int steps = (int) std::lround (seconds / 0.01);
            double sum = 0;
            for (int i = 0; i < steps; ++i)
            {
                s.advanceSeconds (0.01);
                sum += status().correctionPpm;
            }
            return sum / steps;
        }
    };

    struct StallCase
    {
        Side side;
        double ms;
    };

    std::string caseName (const StallCase& c)
    {
        return std::string (nameOf (c.side)) + "_" + std::to_string ((int) c.ms) + "ms";
    }

    void PrintTo (const StallCase& c, std::ostream* out) { *out << caseName (c); }

    std::vector<StallCase> stallCases()
    {
        std::vector<StallCase> cases;
        for (auto side : { Side::input, Side::output, Side::both })
            for (double ms : { 10.0, 50.0, 200.0 })
                cases.push_back ({ side, ms });
        return cases;
    }

    std::int64_t glitchCount (const StreamStatus& status) { return status.dropouts + status.overruns; }
}

class OneStall : public testing::TestWithParam<StallCase> {};

// After one stall the queue is back within a device block of its target within half a second,
// stays there with nothing dropped or overrun, and the drift control still reads the clocks.
TEST_P (OneStall, ThePathIsBackAtItsTargetWithinHalfASecondAndTheDriftControlStillReadsTheClocks)
{
    const auto c = GetParam();
    GlitchRig rig;
    rig.s.advanceSeconds (30);
    ASSERT_EQ (glitchCount (rig.status()), 0) << "a steady route before the stall";

    rig.stall (c.side, c.ms);
    rig.s.advanceSeconds (c.ms * 0.001 + 0.5);
    const auto recovered = rig.status();

    for (int window = 0; window < 30; ++window)
        EXPECT_NEAR (rig.meanFill (0.1), rig.target(), largestBlock) << "the fill over 100 ms, " << window * 0.1 + 0.5 << " s after the stall";

    EXPECT_EQ (rig.status().dropouts, recovered.dropouts) << "no dropout after the recovery";
    EXPECT_EQ (rig.status().overruns, recovered.overruns) << "no overrun after the recovery";
    EXPECT_NEAR (rig.meanPpm (10), offsetPpm(), 10) << "the drift correction after the stall";

    // Each device counts its own thread held as an xrun, as a sound card's driver would.
    EXPECT_EQ (recovered.xruns, c.side == Side::both ? 2 : 1);

    // A stall long enough to empty or overfill the queue leaves an offset that is taken out.
    if (c.ms >= 50 && c.side != Side::output)
    {
        EXPECT_GE (recovered.recoveries, 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Stalls, OneStall, testing::ValuesIn (stallCases()),
                          [] (const auto& info) { return caseName (info.param); });

class RepeatedStalls : public testing::TestWithParam<StallCase> {};

// A stall every 300 ms for 30 s: the dropouts and overruns come only with the stalls, the queue
// is back below twice its target between them, and the drift control is not wound up by them.
TEST_P (RepeatedStalls, CountersGrowOnlyAtTheStallsAndTheQueueStaysBelowTwiceItsTarget)
{
    const auto c = GetParam();
    GlitchRig rig;
    rig.s.advanceSeconds (30);

    constexpr double gap = 0.3;
    constexpr double recovery = 0.15;     // the glitch itself: the bursts, the settling, the step
    double largestBetween = 0;
    int stalls = 0;

    for (double t = 0; t < 30; t += c.ms * 0.001 + gap, ++stalls)
    {
        rig.stall (c.side, c.ms);
        rig.s.advanceSeconds (c.ms * 0.001 + recovery);
        const auto before = rig.status();

        for (double between = recovery; between < gap; between += 0.01)
        {
            rig.s.advanceSeconds (0.01);
            largestBetween = std::max (largestBetween, (double) rig.status().fillFrames);
        }

        const auto after = rig.status();
        ASSERT_EQ (glitchCount (after), glitchCount (before)) << "counters grew between stalls " << stalls << " and " << stalls + 1;
    }

    EXPECT_LT (largestBetween, 2 * rig.target()) << "the largest fill between the stalls";

    rig.s.advanceSeconds (5);
    EXPECT_NEAR (rig.meanPpm (10), offsetPpm(), 10) << "the drift correction after " << stalls << " stalls";
}

INSTANTIATE_TEST_SUITE_P (Stalls, RepeatedStalls, testing::ValuesIn (stallCases()),
                          [] (const auto& info) { return caseName (info.param); });

// The recovery's own step (the fade out, the frames dropped, the fade in) does not click: the
// largest step from one sample to the next around it stays within 1.25 times the tone's own.
TEST (GlitchRecoveryClicks, TheStepTakingOutAStallsExcessStepsNoMoreThanTheTone)
{
    GlitchRig rig ((std::int64_t) (12 * rate));
    rig.s.advanceSeconds (10);

    // The input stalls longer than the queue's cushion: the speakers run dry, then the input's
    // frames arrive after the silence, the excess the recovery takes out.
    rig.stall (Side::input, 50);
    std::int64_t stepFrame = -1;
    for (int block = 0; block < (int) (rate / outputBlock) && stepFrame < 0; ++block)
    {
        rig.s.advanceSeconds (outputBlock / rate);
        if (rig.status().recoveries > 0)
            stepFrame = rig.output->getCapture().getNumFrames();
    }
    ASSERT_GE (stepFrame, 0) << "a recovery within a second";
    rig.s.advanceSeconds (0.5);

    const auto left = rig.output->getCapture().getChannel (0);
    const auto largestStep = [&] (std::int64_t from, std::int64_t to) {
        float largest = 0;
        for (auto n = from + 1; n < to; ++n)
            largest = std::max (largest, std::abs (left[(size_t) n] - left[(size_t) n - 1]));
        return largest;
    };

    // The fades take 10 ms each side of the step; the dropout lies further back than the quiet
    // the recovery waits for.
    const auto around = (std::int64_t) (0.025 * rate);
    const float tone = largestStep (stepFrame - (std::int64_t) (2 * rate), stepFrame - (std::int64_t) (1 * rate));
    const float recovering = largestStep (stepFrame - around, stepFrame + around);
    EXPECT_GT (tone, 0.9f * toneLevel * (float) (2 * 3.141592653589793 * toneHz / rate)) << "the tone plays before the stall";
    EXPECT_LE (recovering, 1.25f * tone) << "largest step around the recovery against the tone's own";

    // And the tone is back at its level once the step is taken.
    EXPECT_NEAR (sineLevelDb (left, (size_t) (0.2 * rate)), 20 * std::log10 (toneLevel), 0.1);
}

// An input that stops delivering is no glitch to wait out: nothing would fill the queue while
// silence is held, so no step is counted for it, however long it stays silent.
TEST (GlitchRecoveryStoppedInput, AnInputThatStopsIsNotCountedAsRecoveredFromAgainAndAgain)
{
    RouterScenario s;
    s.system->add (SimulatedDeviceConfig::input ("Capture", sineSignal (toneHz, toneLevel))
                       .withChannels (2, 0)
                       .withSettledBufferSize (inputBlock)
                       .withDefaultBufferSize (inputBlock)
                       .withStreamError ((std::int64_t) (5 * rate)));
    s.system->add (SimulatedDeviceConfig::output ("Speakers").withSettledBufferSize (outputBlock));
    ASSERT_TRUE (s.router->setRoute (RouterScenario::route ("Capture", "Speakers", rate, outputBlock, 30)));

    s.advanceSeconds (20);
    const auto status = s.router->getStatus();
    EXPECT_GT (status.dropouts, (std::int64_t) (10 * rate)) << "the speakers ran dry once the input stopped";
    EXPECT_LE (status.recoveries, 1);
    EXPECT_TRUE (s.router->getRecovery().isHandlingGlitch()) << "the drift control stays held";
}

} // namespace brindle::test
