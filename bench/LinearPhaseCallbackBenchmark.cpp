// The worst device callback of the linear-phase path: the engine's whole process() for both
// channels, at the high tier, with a new kernel crossfaded in every 1024-sample block, under
// ScopedNoDenormals as the device callback runs it. Only the callbacks that complete a block
// do the block's transforms, so they are the ones counted: their median, 99th percentile and
// maximum, each also as a share of the callback's period; and, warm, the time of all callbacks
// over the audio they processed (a share of one core, with a crossfade in every block).
// Each timed callback runs at real-time priority where the system allows it, as a device
// thread does, so that the machine's other work does not preempt it.
// Goal: at 48 kHz with 128-sample buffers the 99th percentile is at most 20 % of the period.
// Printed beside it: buffers of 64, 256 and 512, rates of 96 and 192 kHz, and all of it again
// with the caches evicted before each counted callback (by a read of twice the last-level
// cache the system reports, 64 to 128 MiB). At 192 kHz with 128 samples a block's whole work
// falls into one callback of 0.67 ms: a limit of the design, with no goal.
#include "engine/CorrectionEngine.h"
#include "engine/FirLength.h"
#include "engine/LinearPhaseDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace brindle;
    using Clock = std::chrono::steady_clock;

    constexpr int defaultCount = 2000;
    constexpr int warmUpBlocks = 8;
    constexpr double goalShare = 0.20;

    CorrectionState highTierState (double gainScale)
    {
        CorrectionState state;
        state.phaseMode = PhaseMode::linear;
        state.firQuality = FirQuality::high;
        state.correctionPct = 100;
        state.bandCount = 24;

        for (int j = 0; j < 24; ++j)
        {
            auto& band = state.bands[(size_t) j];
            band.freqHz = 25.0 * std::pow (1.32, j);
            band.gainDb = gainScale * (j % 3 == 0 ? 3.0 : -4.0);
            band.q = 2.0 + j % 3;
        }
        return state;
    }

    /** Two designed kernels of each channel, handed over in turn, so that each crossfade goes
        from one real correction to another. */
    struct Kernels
    {
        int taps = 0;
        std::vector<double> left[2], right[2];

        explicit Kernels (double sampleRate)
        {
            LinearPhaseDesign design;
            design.prepare();
            taps = firLengthFor (FirQuality::high, sampleRate);

            for (int k = 0; k < 2; ++k)
            {
                left[k].resize ((size_t) taps);
                right[k].resize ((size_t) taps);
                design.design (highTierState (k == 0 ? 1.0 : 0.5), sampleRate, taps, left[k].data(), right[k].data());
            }
        }
    };

    /** Plays the kernel designer: on a thread of its own it hands the next kernel over as soon
        as the last one has faded in, the way the designer thread does (the idle slots are
        written only while no kernel waits). So the new kernel comes from another core's cache,
        as it would. */
    class KernelSupplier
    {
    public:
        KernelSupplier (CorrectionEngine& engineToFeed, const Kernels& kernelsToOffer)
            : engine (engineToFeed), kernels (kernelsToOffer), thread ([this] { run(); })
        {
        }

        ~KernelSupplier()
        {
            quit = true;
            thread.join();
        }

    private:
        void run()
        {
            for (int offered = 0; ! quit;)
            {
                if (engine.isKernelReady())
                {
                    std::this_thread::sleep_for (std::chrono::microseconds (50));
                    continue;
                }

                const int k = offered++ % 2;
                engine.offerKernels (kernels.left[k].data(), kernels.right[k].data(), kernels.taps);
            }
        }

        CorrectionEngine& engine;
        const Kernels& kernels;
        std::atomic<bool> quit { false };
        std::thread thread;
    };

    /** Pushes the engine's data out of the caches before a counted callback, as the machine's
        other work would between two device callbacks: it reads a buffer of twice the
        last-level cache the system reports, at least 64 MiB and at most 128 MiB. A virtual
        machine's processor may report its whole host's cache (480 MiB on one), and reading
        twice that took 110 ms per callback, over 20 minutes for the benchmark. There the
        evicted callbacks' median was the same after 960 MiB as after 128, and up to 15 %
        lower after 64: 128 MiB pushes out what a larger read would. */
    class CacheEvictor
    {
    public:
        static constexpr long leastBytes = 64L << 20;
        static constexpr long mostBytes = 128L << 20;

        CacheEvictor() : reported (sysconf (_SC_LEVEL3_CACHE_SIZE))
        {
            junk.assign ((size_t) std::clamp (reported > 0 ? 2 * reported : 0L, leastBytes, mostBytes), 1);
        }

        void evict()
        {
            unsigned sum = 0;
            for (size_t i = 0; i < junk.size(); i += 64)
                sum += junk[i];
            sink = sum;
        }

        /** What it reads and why, for the output. */
        std::string describe() const
        {
            const auto mib = [] (double bytes) { return bytes / (1 << 20); };
            char text[256];
            const int n = std::snprintf (text, sizeof text, "evicted: before each counted callback a read of %g MiB (", mib ((double) junk.size()));

            if (reported <= 0)
                std::snprintf (text + n, sizeof text - (size_t) n, "the system reports no last-level cache: the least, %g MiB)", mib (leastBytes));
            else if (2 * reported < leastBytes)
                std::snprintf (text + n, sizeof text - (size_t) n, "twice the %g MiB last-level cache the system reports, raised to the least, %g MiB)",
                               mib ((double) reported), mib (leastBytes));
            else if (2 * reported > mostBytes)
                std::snprintf (text + n, sizeof text - (size_t) n, "twice the %g MiB last-level cache the system reports, capped at %g MiB)",
                               mib ((double) reported), mib (mostBytes));
            else
                std::snprintf (text + n, sizeof text - (size_t) n, "twice the %g MiB last-level cache the system reports)", mib ((double) reported));
            return text;
        }

    private:
        long reported;
        std::vector<unsigned char> junk;
        volatile unsigned sink = 0;
    };

    /** Real-time scheduling for the timed callback only, as a device thread has it, so that the
        machine's other work does not stretch it; the untimed work between callbacks runs at
        the normal priority. Where the system refuses, everything runs at the normal one. */
    class CallbackPriority
    {
    public:
        CallbackPriority()
        {
            available = raise();
            lower();
        }

        bool raise() const
        {
            const sched_param realtime { sched_get_priority_min (SCHED_FIFO) + 10 };
            return pthread_setschedparam (pthread_self(), SCHED_FIFO, &realtime) == 0;
        }

        void lower() const
        {
            const sched_param normal { 0 };
            pthread_setschedparam (pthread_self(), SCHED_OTHER, &normal);
        }

        bool available = false;
    };

    struct Figures
    {
        double periodUs, medianUs, p99Us, maxUs;
        double coreShare;   // every callback's time over the audio it processed
        int counted;
    };

    Figures measure (double sampleRate, int bufferSize, bool evictCaches, CacheEvictor& evictor,
                     const CallbackPriority& priority, int countedCallbacks)
    {
        const Kernels kernels (sampleRate);
        auto engine = std::make_unique<CorrectionEngine>();
        engine->applyState (highTierState (1.0));
        engine->prepare (sampleRate, std::max (bufferSize, 2048));

        std::vector<float> left ((size_t) bufferSize), right ((size_t) bufferSize);
        std::vector<double> times;
        times.reserve (countedCallbacks);

        int blocksDone = 0;
        long long sample = 0;
        double allCallbacksUs = 0;
        long long samplesTimed = 0;
        const KernelSupplier supplier (*engine, kernels);

        while ((int) times.size() < countedCallbacks)
        {
            const bool completesBlock = engine->getChannel (0).blockFill + bufferSize >= PartitionedConvolver::blockSize;
            const bool counted = completesBlock && blocksDone >= warmUpBlocks;

            // A crossfade in every block: the block's callback waits, untimed, for the kernel.
            while (completesBlock && ! engine->isKernelReady())
                std::this_thread::sleep_for (std::chrono::microseconds (50));

            for (int i = 0; i < bufferSize; ++i, ++sample)
            {
                const double t = (double) sample / sampleRate;
                left[(size_t) i] = (float) (0.3 * std::sin (6.283185307179586 * 997.0 * t) + 0.1 * std::sin (6.283185307179586 * 61.0 * t));
                right[(size_t) i] = -left[(size_t) i];
            }

            if (counted && evictCaches)
                evictor.evict();

            if (priority.available)
                priority.raise();

            const auto started = Clock::now();
            {
                const juce::ScopedNoDenormals noDenormals;
                engine->process (left.data(), right.data(), bufferSize);
            }
            const std::chrono::duration<double, std::micro> took = Clock::now() - started;

            if (priority.available)
                priority.lower();

            if (counted)
                times.push_back (took.count());
            if (blocksDone >= warmUpBlocks && ! evictCaches)
            {
                allCallbacksUs += took.count();
                samplesTimed += bufferSize;
            }
            if (completesBlock)
                ++blocksDone;
        }

        std::sort (times.begin(), times.end());
        Figures f {};
        f.periodUs = bufferSize / sampleRate * 1e6;
        f.counted = (int) times.size();
        f.medianUs = times[times.size() / 2];
        f.p99Us = times[(size_t) std::ceil (0.99 * (double) times.size()) - 1];
        f.maxUs = times.back();
        f.coreShare = samplesTimed > 0 ? allCallbacksUs * 1e-6 / ((double) samplesTimed / sampleRate) : 0.0;
        return f;
    }
}

// Arguments: how many callbacks to count per case (the goal is judged over 2000 or more), and
// "goal" to run the goal's case alone.
int main (int argc, char** argv)
{
    const int countedCallbacks = argc > 1 ? std::max (100, std::atoi (argv[1])) : defaultCount;
    const bool goalAlone = argc > 2 && std::string (argv[2]) == "goal";

    struct Case
    {
        double rate;
        int buffer;
        const char* note;
    };

    const Case cases[] = {
        { 48000, 128, "goal: p99 at most 20 % of the period" },
        { 48000, 64, "" },
        { 48000, 256, "" },
        { 48000, 512, "" },
        { 96000, 128, "" },
        { 192000, 128, "a limit: a whole block's work in one callback" },
    };

    CacheEvictor evictor;
    const CallbackPriority priority;
    bool goalMet = true;

    std::printf ("linear phase, high tier, a crossfade in every block: callbacks that complete a block (%d each)\n", countedCallbacks);
    std::printf ("each callback runs %s\n", priority.available ? "at real-time priority (SCHED_FIFO), as a device thread"
                                                                : "at normal priority: the system refused real-time scheduling");
    if (! goalAlone)
        std::printf ("%s\n", evictor.describe().c_str());
    std::printf ("%-8s %6s %-7s %9s %10s %10s %10s   %-40s %s\n", "rate", "buffer", "caches", "period", "median", "p99", "maximum", "shares of the period", "all callbacks, share of a core");

    for (bool evict : { false, true })
    {
        for (const auto& c : cases)
        {
            if (goalAlone && (evict || &c != &cases[0]))
                continue;

            const auto f = measure (c.rate, c.buffer, evict, evictor, priority, countedCallbacks);
            const double share = f.p99Us / f.periodUs;

            char verdict[96];
            if (c.rate == 48000 && c.buffer == 128 && ! evict)
            {
                goalMet = share <= goalShare && f.counted >= defaultCount;
                std::snprintf (verdict, sizeof verdict, "%s: %s", c.note, goalMet ? "met" : "MISSED");
            }
            else
            {
                std::snprintf (verdict, sizeof verdict, "%s", c.note);
            }

            char coreText[24] = "";
            if (! evict)
                std::snprintf (coreText, sizeof coreText, "%.2f %%", 100.0 * f.coreShare);

            std::printf ("%-8.0f %6d %-7s %6.0f us %7.0f us %7.0f us %7.0f us   p99 %5.1f %%, max %6.1f %% of the period   %-8s  %s\n",
                         c.rate, c.buffer, evict ? "evicted" : "warm", f.periodUs, f.medianUs, f.p99Us, f.maxUs,
                         100.0 * share, 100.0 * f.maxUs / f.periodUs, coreText, verdict);
        }
    }

    std::printf ("p99 within 20 %% of the period at 48 kHz, 128 samples: %s\n", goalMet ? "yes" : "NO");
    return 0;
}
