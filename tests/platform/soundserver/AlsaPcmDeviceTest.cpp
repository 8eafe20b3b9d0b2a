// The device on ALSA PCMs of its own, on ALSA's null PCM (which takes and gives any frames at
// once): it calls back with the active channels and its block, stops calling back once stop()
// returns, opens again, and says what failed when a PCM does not open; it counts the playback
// found empty and each backlog dropped from the capture among its xruns (the null PCM made to say
// it holds frames, AlsaPcmClaims).
#include "platform/soundserver/AlsaPcmDevice.h"

#include "tests/support/AlsaPcmClaims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace brindle::test
{

namespace
{
    // Keeps the shape of the latest block and counts blocks, starts and stops. Fields the test
    // reads while the device's thread runs are atomics; starts and stops are plain ints, read only
    // after start(), stop() or close() has returned.
    struct CountingCallback final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int inputs, float* const* outputs, int outputCount,
                                               int frames, const juce::AudioIODeviceCallbackContext&) override
        {
            // Each block overwrites these, so the test sees the shape of the most recent block.
            inputChannels = inputs;
            outputChannels = outputCount;
            blockFrames = frames;

            // Writes every output channel in full, `frames` samples each, so the device is handed
            // a filled block.
            for (int c = 0; c < outputCount; ++c)
                juce::FloatVectorOperations::fill (outputs[c], 0.25f, frames);

            // Incremented last: with sequentially consistent atomics, a test that sees this count
            // has also seen the shape stored above for that block.
            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
        void audioDeviceStopped() override { ++stops; }

        // The channel counts start at -1, so a callback that never ran differs from one given no
        // channels; the input-only test expects an output count of 0.
        std::atomic<int> blocks { 0 }, inputChannels { -1 }, outputChannels { -1 }, blockFrames { 0 };
        int starts = 0, stops = 0;
    };

    // Polls every millisecond for up to 20 seconds and returns false on timeout, so a device that
    // never calls back fails the ASSERT instead of hanging the run.
    bool waitFor (const std::function<bool()>& condition)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    // Bit n is channel n + 1: 0b10 selects only the second channel, and 0b11 selects both.
    juce::BigInteger channels (int mask) { return juce::BigInteger (mask); }
}

TEST (AlsaPcmDevice, CallsBackWithTheActiveChannelsAndStopsWhenTold)
{
    // The output and input names come first and the PCMs for each come last, here ALSA's null PCM
    // for both; the output's name becomes the device's name.
    AlsaPcmDevice device ("Out", "In", "ALSA", "null", "null");
    EXPECT_EQ (device.getName(), "Out");
    EXPECT_EQ (device.getInputChannelNames(), juce::StringArray ("channel 1", "channel 2"));

    // The second round shows that a closed device opens and runs again, each time with a fresh
    // callback.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first open" : "opened again");
        // Asks for only the second input and both outputs; an empty string means open succeeded.
        ASSERT_EQ (device.open (channels (0b10), channels (0b11), 48000.0, 256), "");
        EXPECT_TRUE (device.isOpen());
        EXPECT_EQ (device.getCurrentBufferSizeSamples(), 256);
        EXPECT_EQ (device.getActiveInputChannels(), channels (0b10));

        CountingCallback callback;
        device.start (&callback);
        // Read right after start(), so audioDeviceAboutToStart must have run before start()
        // returned.
        EXPECT_EQ (callback.starts, 1);
        // Twenty blocks show that the device keeps calling back, not just once.
        ASSERT_TRUE (waitFor ([&] { return callback.blocks >= 20; }));
        EXPECT_TRUE (device.isPlaying());
        // The 0b10 mask passes one input channel, not the two the device has.
        EXPECT_EQ (callback.inputChannels, 1) << "the one active input";
        EXPECT_EQ (callback.outputChannels, 2);
        EXPECT_EQ (callback.blockFrames, 256);

        device.stop();
        EXPECT_EQ (callback.stops, 1);
        // Taken after stop() has returned, so any later increment is a callback that arrived after
        // stop.
        const int blocksAtStop = callback.blocks;
        // The device runs on, playing silence: a window in which a late callback would show.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_EQ (callback.blocks, blocksAtStop) << "called back after stop() returned";
        EXPECT_FALSE (device.isPlaying());

        // The stream is already stopped here; close() only releases the device, and the next round
        // reopens it.
        device.close();
        EXPECT_FALSE (device.isOpen());
    }
}

TEST (AlsaPcmDevice, OneEndOnlyAndAPcmThatDoesNotOpen)
{
    // With an empty output name and PCM the device is input-only, and its name falls back to the
    // input's.
    AlsaPcmDevice input ({}, "In", "ALSA", {}, "null");
    EXPECT_EQ (input.getName(), "In");
    EXPECT_TRUE (input.getOutputChannelNames().isEmpty());
    ASSERT_EQ (input.open (channels (0b11), channels (0b11), 44100.0, 512), "");
    EXPECT_EQ (input.getActiveOutputChannels(), juce::BigInteger()) << "no output to be active";
    CountingCallback callback;
    input.start (&callback);
    ASSERT_TRUE (waitFor ([&] { return callback.blocks >= 5; }));
    EXPECT_EQ (callback.inputChannels, 2);
    EXPECT_EQ (callback.outputChannels, 0);
    input.close();
    // close() without a stop() first still delivers audioDeviceStopped exactly once.
    EXPECT_EQ (callback.stops, 1) << "closing stops";

    // ALSA cannot open this PCM; the test checks only that the message begins with the PCM's name,
    // not the reason after it.
    AlsaPcmDevice missing ("Out", {}, "ALSA", "no_such_pcm_anywhere", {});
    const auto error = missing.open ({}, channels (0b11), 48000.0, 256);
    EXPECT_TRUE (error.startsWith ("Could not open no_such_pcm_anywhere: ")) << error;
    EXPECT_FALSE (missing.isOpen());
    // The failure is kept, so getLastError returns the same text open() did.
    EXPECT_EQ (missing.getLastError(), error);
}

TEST (AlsaPcmDevice, BuffersAsMuchAsTheLongestStallAndABlockAtAnyBlockSize)
{
    struct Case { int block; double rate; };
    // Block sizes include 384, which is not a power of two, and the 512-frame block is tried at
    // three rates.
    const Case cases[] = { { 128, 48000.0 }, { 256, 48000.0 }, { 384, 48000.0 }, { 512, 48000.0 }, { 512, 44100.0 },
                           { 512, 96000.0 }, { 1024, 48000.0 }, { 4096, 48000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.block) + " frames at " + juce::String (c.rate) + " Hz");
        // The number of blocks the playback buffer is sized to for this block and rate.
        const int blocks = AlsaPcmDevice::blocksInBuffer (c.block, c.rate);
        const double cushion = AlsaPcmDevice::cushionSeconds * c.rate;
        EXPECT_GE (blocks, AlsaPcmDevice::fewestBlocks);
        // One block is always being written, so the other blocks - 1 must cover the cushion. For
        // example, 4 blocks of 256 frames leave 768 frames that must be at least the cushion.
        EXPECT_GE ((blocks - 1) * c.block, cushion) << "all but the block being written cover the cushion";
        // The count is minimal: either it is the floor, or one block fewer would no longer cover
        // the cushion.
        EXPECT_TRUE (blocks == AlsaPcmDevice::fewestBlocks || (blocks - 2) * c.block < cushion) << "no more than that";
    }

    AlsaPcmDevice device ("Out", "In", "ALSA", "null", "null");
    ASSERT_EQ (device.open (channels (0b11), channels (0b11), 48000.0, 256), "");
    // The reported output latency is the whole playback buffer, in blocks times frames.
    EXPECT_EQ (device.getOutputLatencyInSamples(), AlsaPcmDevice::blocksInBuffer (256, 48000.0) * 256);
}

namespace
{
    // Holds the device's thread up once, at the block `at`, for `holdUpMs`, as a stop of the
    // process does.
    struct HoldingCallback final : juce::AudioIODeviceCallback
    {
        // `at` is the zero-based block to hold up at; a holdUpMs of 0 sleeps for nothing, so no
        // hold takes place.
        HoldingCallback (int atBlock, int ms) : at (atBlock), holdUpMs (ms) {}

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            // fetch_add returns the count before this block, so the hold happens once, on block
            // number `at`.
            if (blocks.fetch_add (1) == at)
                std::this_thread::sleep_for (std::chrono::milliseconds (holdUpMs));
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        const int at, holdUpMs;
        std::atomic<int> blocks { 0 };
    };
}

TEST (AlsaPcmDevice, CountsThePlaybackFoundEmptyAfterAHoldUpLongerThanItHeld)
{
    // 4096 frames a block: the playback holds 4 blocks, 341 ms, far above a machine's stalls.
    constexpr int block = 4096;
    // The full playback buffer in frames, used as what the playback claims to hold.
    const long buffer = AlsaPcmDevice::blocksInBuffer (block, 48000.0) * block;
    // A playbackHolds of -1 leaves the report to the null PCM itself, which says it holds nothing.
    struct Case { const char* what; long playbackHolds; int holdUpMs; int empty; };
    const Case cases[] = {
        { "held up 1.5 s, the playback full", buffer, 1500, 1 },
        { "held up 1.5 s, the playback saying it holds nothing (the null PCM's own word)", -1, 1500, 0 },
        { "never held up, the playback full", buffer, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Applies the claims for this case only and ends with the loop body; the capture's claim
        // of -1 keeps it at the null PCM's own word.
        AlsaPcmClaims::Scope claims (c.playbackHolds, -1);
        AlsaPcmDevice device ("Out", "In", "ALSA", "null", "null");
        ASSERT_EQ (device.open (channels (0b11), channels (0b11), 48000.0, block), "");
        // The hold comes at block 20, once the stream is running steadily.
        HoldingCallback callback (20, c.holdUpMs);
        device.start (&callback);
        // Two hundred blocks is well past the hold, so any underrun it causes is counted before
        // close().
        ASSERT_TRUE (waitFor ([&] { return callback.blocks >= 200; }));
        device.close();
        // A 1.5 s hold outlasts the 341 ms buffer, so one underrun is expected, but only when the
        // playback claimed to be full. When it reports holding nothing, the same hold counts none.
        EXPECT_EQ (device.getPlaybackUnderruns(), c.empty);
        EXPECT_EQ (device.getXRunCount(), c.empty) << "each found empty is an xrun";
        // The capture makes no claim of its own, so nothing is dropped.
        EXPECT_EQ (device.getDroppedFrames(), 0);
    }
}

TEST (AlsaPcmDevice, CountsEachBacklogDroppedFromTheCaptureAsAnXrun)
{
    // The capture keeps 5000 frames for good: each span of it, all but a block is dropped.
    constexpr int block = 512;
    constexpr long kept = 5000;
    // The playback claims a full buffer so that no underruns add to the xruns; the capture claims
    // 5000 frames.
    AlsaPcmClaims::Scope claims (AlsaPcmDevice::blocksInBuffer (block, 48000.0) * block, kept);
    AlsaPcmDevice device ("Out", "In", "ALSA", "null", "null");
    ASSERT_EQ (device.open (channels (0b11), channels (0b11), 48000.0, block), "");
    CountingCallback callback;
    device.start (&callback);
    // Waits for three backlogs of 5000 - 512 = 4488 frames each to be dropped.
    ASSERT_TRUE (waitFor ([&] { return device.getDroppedFrames() >= 3 * (kept - block); }));
    device.close();

    const auto dropped = device.getDroppedFrames();
    // Each drop leaves one block behind, so the total is a whole multiple of 4488.
    EXPECT_EQ (dropped % (kept - block), 0) << "whole backlogs, all but a block each";
    EXPECT_EQ (device.getXRunCount(), dropped / (kept - block)) << "one xrun a backlog dropped";
    EXPECT_EQ (device.getPlaybackUnderruns(), 0);
}

} // namespace brindle::test
