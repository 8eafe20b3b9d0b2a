// What the glitch recovery does for the path when a device's thread is held for a while, in
// simulated time: a 200 Hz capture device (512-frame blocks) feeds speakers whose clock runs
// 120 ppm fast (256-frame blocks) through a 30 ms queue, settled for 30 s first. The rig looks
// at the route every 0.5 ms and reads the queue's fill at every output block.
//
// One stall of the input, the output or both: the time from the stall's end until the queue is
// back within one device block (512 frames) of its target for good. The fill seen at one block
// wanders by up to an input block with where the last input block landed, so it is judged as
// its mean over each 20 ms. Goal: at most 0.5 s after a 50 ms stall; the drift loop alone,
// which moves the fill by at most 2 ms a second, took about 25 s.
//
// Then two minutes with both devices held at random, as a host that takes a virtual machine's
// processors away does to the whole process (a gap of 0 to 800 ms, then a stall of 5 to 60 ms;
// seeded, so every run sees the same stalls): the spread of the queue's part of the latency,
// beside two minutes without stalls. The queue should stay below twice its target apart from
// the stalls themselves.
#include "engine/AudioRouter.h"
#include "platform/simulation/SimulatedDeviceManager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
    using namespace brindle;

    constexpr double rate = 48000;
    constexpr int inputBlock = 512;
    constexpr int outputBlock = 256;
    constexpr double speakersPpm = 120;
    constexpr int queueMs = 30;
    constexpr std::int64_t msNs = 1'000'000;
    constexpr std::int64_t stepNs = msNs / 2;
    constexpr std::int64_t settleNs = 30'000 * msNs;
    constexpr std::int64_t inputBlockNs = (std::int64_t) (inputBlock / rate * 1e9) + 1;

    enum class Side { input, output, both };

    const char* nameOf (Side side)
    {
        return side == Side::input ? "input" : side == Side::output ? "output" : "both";
    }

    double toMs (double frames) { return frames / rate * 1000.0; }

    std::int64_t glitchCount (const StreamStatus& status) { return status.dropouts + status.overruns; }

    /** The route on the manual clock, looked at every 0.5 ms. */
    class Rig
    {
    public:
        Rig()
        {
            system->add (SimulatedDeviceConfig::input ("Capture", sineSignal (200, 0.5f))
                             .withChannels (2, 0)
                             .withSettledBufferSize (inputBlock)
                             .withDefaultBufferSize (inputBlock));
            system->add (SimulatedDeviceConfig::output ("Speakers")
                             .withClockOffsetPpm (speakersPpm)
                             .withSettledBufferSize (outputBlock));
            input = system->getEndpoint ("Capture");
            output = system->getEndpoint ("Speakers");

            router = std::make_unique<AudioRouter> (std::make_unique<SimulatedDeviceManager> (system));
            AudioRoute route;
            route.deviceType = "Simulated";
            route.inputDevice = "Capture";
            route.outputDevice = "Speakers";
            route.sampleRate = rate;
            route.bufferSize = outputBlock;
            route.queueMs = queueMs;
            open = router->setRoute (route);
        }

        ~Rig() { router.reset(); }     // the devices close before the system they live in goes

        bool isOpen() const { return open; }
        double target() const { return router->getTargetFrames(); }
        StreamStatus status() const { return router->getStatus(); }
        std::int64_t nowNs() const { return system->getClock().nowNs(); }

        void run (std::int64_t ns)
        {
            system->advance (std::chrono::nanoseconds (ns));
            outputBlocksSeen = output->getBlocksRun();
        }

        /** Moves on one step; true when output blocks ran, with the fill the last one saw. */
        bool step (int& fill)
        {
            system->advance (std::chrono::nanoseconds (stepNs));
            const auto blocks = output->getBlocksRun();

            if (blocks == outputBlocksSeen)
                return false;

            outputBlocksSeen = blocks;
            fill = status().fillFrames;
            return true;
        }

        /** The blocks at which each device is held (-1: not held). */
        struct Held
        {
            std::int64_t inputAt = -1, outputAt = -1;
        };

        /** Holds the side's device thread (or both) for `ns` from its next block. */
        Held stall (Side side, std::int64_t ns)
        {
            Held held;
            if (side != Side::output)
                input->holdStream (held.inputAt = input->getBlocksRun(), std::chrono::nanoseconds (ns));
            if (side != Side::input)
                output->holdStream (held.outputAt = output->getBlocksRun(), std::chrono::nanoseconds (ns));
            return held;
        }

        /** Every held device has run its held block: the stall is over. */
        bool isOver (const Held& held) const
        {
            return (held.inputAt < 0 || input->getBlocksRun() > held.inputAt)
                && (held.outputAt < 0 || output->getBlocksRun() > held.outputAt);
        }

    private:
        std::shared_ptr<SimulatedAudioSystem> system = std::make_shared<SimulatedAudioSystem> (SimulatedClock::Mode::manual);
        std::shared_ptr<SimulatedEndpoint> input, output;
        std::unique_ptr<AudioRouter> router;
        bool open = false;
        std::int64_t outputBlocksSeen = 0;
    };

    struct Reading
    {
        std::int64_t sinceNs;   // from the start of what is judged
        int fill;
    };

    /** The mean fill of each window of `windowNs`, a reading at a window's end counted in it;
        windows without a reading (the output held throughout) are left out. */
    std::vector<double> windowMeans (const std::vector<Reading>& readings, std::int64_t windowNs, std::int64_t totalNs,
                                     std::vector<std::int64_t>* windowEnds = nullptr)
    {
        std::vector<double> means;
        size_t next = 0;

        for (std::int64_t end = windowNs; end <= totalNs; end += windowNs)
        {
            double sum = 0;
            int count = 0;
            for (; next < readings.size() && readings[next].sinceNs <= end; ++next, ++count)
                sum += readings[next].fill;

            if (count > 0)
            {
                means.push_back (sum / count);
                if (windowEnds != nullptr)
                    windowEnds->push_back (end);
            }
        }
        return means;
    }

    struct OneStall
    {
        bool open = false;
        bool steadyBefore = false;      // no dropout or overrun in the 30 s before the stall
        double backSeconds = -1;        // -1: still outside the band 30 s after the stall
        std::int64_t recoveries = 0, dropouts = 0, overruns = 0;
        std::int64_t later = 0;         // dropouts and overruns from 0.5 s after the stall's end
    };

    OneStall oneStall (Side side, double stallMs)
    {
        constexpr std::int64_t judgedNs = 30'000 * msNs;
        constexpr std::int64_t windowNs = 20 * msNs;
        constexpr std::int64_t laterNs = 500 * msNs;

        OneStall result;
        Rig rig;
        if (! (result.open = rig.isOpen()))
            return result;

        rig.run (settleNs);
        const auto before = rig.status();
        result.steadyBefore = glitchCount (before) == 0;

        int fill = 0;
        const auto held = rig.stall (side, (std::int64_t) (stallMs * msNs));
        for (int i = 0; i < 10'000 && ! rig.isOver (held); ++i)
            rig.step (fill);

        const auto endNs = rig.nowNs();
        std::vector<Reading> readings;
        StreamStatus atLater;
        bool laterTaken = false;

        while (rig.nowNs() - endNs < judgedNs)
        {
            const bool ran = rig.step (fill);
            const auto sinceNs = rig.nowNs() - endNs;

            if (ran)
                readings.push_back ({ sinceNs, fill });
            if (! laterTaken && sinceNs >= laterNs)
            {
                atLater = rig.status();
                laterTaken = true;
            }
        }

        std::vector<std::int64_t> ends;
        const auto means = windowMeans (readings, windowNs, judgedNs, &ends);
        std::int64_t lastOutsideEnd = 0;

        for (size_t w = 0; w < means.size(); ++w)
            if (std::abs (means[w] - rig.target()) > inputBlock)
                lastOutsideEnd = ends[w];

        const auto after = rig.status();
        result.backSeconds = lastOutsideEnd >= judgedNs ? -1 : lastOutsideEnd * 1e-9;
        result.recoveries = after.recoveries - before.recoveries;
        result.dropouts = after.dropouts - before.dropouts;
        result.overruns = after.overruns - before.overruns;
        result.later = glitchCount (after) - glitchCount (atLater);
        return result;
    }

    struct Spread
    {
        bool open = false;
        double targetMs = 0;
        double medianMs = 0, p5Ms = 0, p95Ms = 0, minMs = 0, maxMs = 0;     // of the 100-ms means
        int stalls = 0;
        std::int64_t recoveries = 0, dropouts = 0, overruns = 0;
        double largestMs = 0;           // the largest fill read at one block
        double largestAwayMs = 0;       // the same, more than 150 ms after any stall's end
        std::int64_t glitchesAway = 0;  // dropouts and overruns there
    };

    double percentile (const std::vector<double>& sorted, double p)
    {
        const auto rank = (size_t) std::ceil (p * (double) sorted.size());
        return sorted[std::min (sorted.size() - 1, rank > 0 ? rank - 1 : 0)];
    }

    /** `seconds` of the settled route, with both devices held at random when `seed` is set. */
    Spread latencySpread (double seconds, bool withStalls, unsigned seed)
    {
        constexpr std::int64_t windowNs = 100 * msNs;
        constexpr std::int64_t afterStallNs = 150 * msNs;    // the bursts, the settling, the step
        const auto totalNs = (std::int64_t) std::llround (seconds * 1e9);

        Spread result;
        Rig rig;
        if (! (result.open = rig.isOpen()))
            return result;

        rig.run (settleNs);
        const auto before = rig.status();
        const auto startNs = rig.nowNs();
        result.targetMs = toMs (rig.target());

        // As tools/stalls does: a uniform gap of 0 to 800 ms, then a stall of 5 to 60 ms.
        std::mt19937 random (seed);
        const auto gapNs = [&] { return (std::int64_t) (random() % 801) * msNs; };
        auto nextStallNs = startNs + gapNs();
        std::int64_t awayFromNs = 0;        // readings before this belong to a stall

        std::vector<Reading> readings;
        int fill = 0;
        bool lastReadAway = false;
        auto lastGlitches = glitchCount (before);

        while (rig.nowNs() - startNs < totalNs)
        {
            if (withStalls && rig.nowNs() >= nextStallNs)
            {
                const auto stallNs = (std::int64_t) (5 + random() % 56) * msNs;
                rig.stall (Side::both, stallNs);
                ++result.stalls;
                // Each device is held from its next block, the input's at most one block away.
                awayFromNs = rig.nowNs() + inputBlockNs + stallNs + afterStallNs;
                nextStallNs = rig.nowNs() + stallNs + gapNs();
            }

            if (! rig.step (fill))
                continue;

            readings.push_back ({ rig.nowNs() - startNs, fill });
            result.largestMs = std::max (result.largestMs, toMs (fill));
            const bool away = rig.nowNs() >= awayFromNs;
            const auto glitches = glitchCount (rig.status());

            if (away)
                result.largestAwayMs = std::max (result.largestAwayMs, toMs (fill));
            // Counted only when the last reading was away from the stalls too.
            if (away && lastReadAway)
                result.glitchesAway += glitches - lastGlitches;

            lastReadAway = away;
            lastGlitches = glitches;
        }

        auto means = windowMeans (readings, windowNs, totalNs);
        for (auto& mean : means)
            mean = toMs (mean);
        std::sort (means.begin(), means.end());

        const auto after = rig.status();
        result.medianMs = percentile (means, 0.5);
        result.p5Ms = percentile (means, 0.05);
        result.p95Ms = percentile (means, 0.95);
        result.minMs = means.front();
        result.maxMs = means.back();
        result.recoveries = after.recoveries - before.recoveries;
        result.dropouts = after.dropouts - before.dropouts;
        result.overruns = after.overruns - before.overruns;
        return result;
    }

    void printStallTable()
    {
        std::printf ("glitch recovery after one stall, simulated: 200 Hz capture (512-frame blocks) into speakers 120 ppm fast\n"
                     "(256-frame blocks), 30 ms queue, settled 30 s. back: from the stall's end until the fill's 20-ms mean stays\n"
                     "within 512 frames of the target (judged over 30 s); recoveries, dropouts (output frames of silence) and\n"
                     "overruns (input frames dropped): from the stall to 30 s after it; later: dropouts + overruns from 0.5 s\n"
                     "after the stall's end on\n");
        std::printf ("%8s %9s %10s %11s %9s %9s %6s  %s\n", "side", "stall ms", "back (s)", "recoveries", "dropouts", "overruns", "later", "goal");

        for (auto side : { Side::input, Side::output, Side::both })
        {
            for (double ms : { 10.0, 50.0, 200.0 })
            {
                const auto r = oneStall (side, ms);
                if (! r.open)
                {
                    std::printf ("%8s %9.0f  the route did not open\n", nameOf (side), ms);
                    continue;
                }

                const bool met = r.steadyBefore && r.backSeconds >= 0 && r.backSeconds <= 0.5 && r.later == 0;
                char back[32];
                std::snprintf (back, sizeof back, r.backSeconds < 0 ? "never" : "%.3f", r.backSeconds);
                std::printf ("%8s %9.0f %10s %11lld %9lld %9lld %6lld  %s%s\n", nameOf (side), ms, back,
                             (long long) r.recoveries, (long long) r.dropouts, (long long) r.overruns, (long long) r.later,
                             ms == 50.0 ? (met ? "<= 0.5 s, nothing later (was ~25 s, drift loop alone): met"
                                               : "<= 0.5 s, nothing later (was ~25 s, drift loop alone): NOT met")
                                        : "-",
                             r.steadyBefore ? "" : " (glitches before the stall)");
            }
        }
    }

    void printSpreadRow (const char* name, const Spread& s)
    {
        std::printf ("%10s %8.2f %7.2f %7.2f %7.2f %7.2f %7d %11lld %9lld %9lld\n", name, s.medianMs, s.p5Ms, s.p95Ms,
                     s.minMs, s.maxMs, s.stalls, (long long) s.recoveries, (long long) s.dropouts, (long long) s.overruns);
    }

    void printLatencySpread()
    {
        constexpr unsigned seed = 1;
        constexpr double seconds = 120;
        const auto quiet = latencySpread (seconds, false, seed);
        const auto stalled = latencySpread (seconds, true, seed);

        std::printf ("\nlatency under stalls, simulated: the same route settled 30 s, then 120 s with both devices held at random\n"
                     "(seed %u; a gap of 0-800 ms, then a stall of 5-60 ms, as tools/stalls does to a process) and 120 s without.\n"
                     "queue latency: the fill in ms (fill / 48 kHz), the part of the path's latency that moves, as the mean of\n"
                     "each 100 ms; counters over the 120 s\n", seed);

        if (! quiet.open || ! stalled.open)
        {
            std::printf ("  the route did not open\n");
            return;
        }

        std::printf ("%10s %8s %7s %7s %7s %7s %7s %11s %9s %9s\n", "", "median", "p5", "p95", "min", "max", "stalls",
                     "recoveries", "dropouts", "overruns");
        printSpreadRow ("no stalls", quiet);
        printSpreadRow ("stalls", stalled);

        const double twice = 2 * stalled.targetMs;
        const bool met = stalled.largestAwayMs < twice && quiet.largestMs < twice && stalled.glitchesAway == 0;
        std::printf ("largest fill at one block (target %.1f ms, twice it %.1f ms): without stalls %.2f ms; under stalls %.2f ms\n"
                     "(%.2fx target); more than 150 ms after a stall's end %.2f ms (%.2fx target), with %lld dropouts + overruns\n"
                     "there; goal: below 2x target and no dropouts or overruns apart from the stalls: %s\n",
                     stalled.targetMs, twice, quiet.largestMs, stalled.largestMs, stalled.largestMs / stalled.targetMs,
                     stalled.largestAwayMs, stalled.largestAwayMs / stalled.targetMs, (long long) stalled.glitchesAway,
                     met ? "met" : "NOT met");
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    printStallTable();
    printLatencySpread();
    return 0;
}
