// The device on ALSA PCMs of its own, on ALSA's null PCM: its thread's loop (read, the backlog's
// account, the callback, write) allocates nothing and takes no lock, the drop of a backlog and
// its fade included. The null PCM says it holds nothing; this binary's snd_pcm_delay says what a
// test wants it to, so that the drop runs. alsa-lib takes a lock of each PCM's own in every call
// (uncontended: one thread uses the PCMs while the device runs), and PulseAudio's plug-in its
// client library's; those are ALSA's, so alsa-lib's is turned off here and what is left to count
// is the device's.
#include "RealtimeGuard.h"

#include "platform/soundserver/AlsaPcmDevice.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <thread>

namespace
{
    std::atomic<long> claimedBacklog { -1 };   // frames; negative: what the PCM itself says
}

extern "C" int snd_pcm_delay (snd_pcm_t* pcm, snd_pcm_sframes_t* delay)
{
    using Delay = int (*) (snd_pcm_t*, snd_pcm_sframes_t*);
    static const auto real = reinterpret_cast<Delay> (dlsym (RTLD_NEXT, "snd_pcm_delay"));
    const int result = real (pcm, delay);

    if (const long claimed = claimedBacklog.load(); claimed >= 0 && result == 0)
        *delay = claimed;

    return result;
}

namespace brindle::test
{

namespace
{
    // Watches the device's own thread from the callback: from the block `from` to the block
    // `until`, everything that thread does between them is counted.
    struct GuardingCallback final : juce::AudioIODeviceCallback
    {
        GuardingCallback (int fromBlock, int untilBlock) : from (fromBlock), until (untilBlock) {}

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                                               int frames, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int c = 0; c < outputCount; ++c)
                for (int k = 0; k < frames; ++k)
                    outputs[c][k] = c < inputCount ? inputs[c][k] : 0.25f;

            if (blocks == from)
                guard.emplace();

            if (blocks == until)
            {
                allocations = guard->allocations();
                locks = guard->locks();
                guard.reset();
                done = true;
            }

            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        const int from, until;
        int blocks = 0;
        std::optional<RealtimeGuard> guard;
        std::uint64_t allocations = 0, locks = 0;
        std::atomic<bool> done { false };
    };

    bool waitFor (const std::atomic<bool>& flag)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (! flag.load())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }
}

TEST (AlsaPcmDeviceRealtime, ItsThreadNeitherAllocatesNorLocks)
{
    struct Case { const char* name; long backlog; bool drops; };
    const Case cases[] = {
        { "a capture that holds nothing", -1, false },
        { "a capture that holds ten blocks for good", 10 * 256, true },
    };

    // Read by alsa-lib when a PCM is made; no other test of this binary opens one before.
    ASSERT_EQ (setenv ("LIBASOUND_THREAD_SAFE", "0", 1), 0);

    for (const auto& each : cases)
    {
        SCOPED_TRACE (each.name);
        claimedBacklog = each.backlog;

        AlsaPcmDevice device ("Out", "In", "ALSA", "null", "null");
        ASSERT_EQ (device.open (juce::BigInteger (0b11), juce::BigInteger (0b11), 48000.0, 256), "");

        // 3 s of the device's clock is about 560 blocks: the span ends, and a backlog is dropped,
        // more than once within the guarded blocks.
        GuardingCallback callback (100, 2100);
        device.start (&callback);
        const bool finished = waitFor (callback.done);
        device.stop();
        device.close();
        claimedBacklog = -1;

        ASSERT_TRUE (finished) << "the device called back " << callback.blocks << " times";
        EXPECT_EQ (callback.allocations, 0u);
        EXPECT_EQ (callback.locks, 0u);
        EXPECT_EQ (device.getDroppedFrames() > 0, each.drops) << device.getDroppedFrames() << " frames dropped";
    }
}

} // namespace brindle::test
