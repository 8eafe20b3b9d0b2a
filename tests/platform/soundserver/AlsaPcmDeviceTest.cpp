// The device on ALSA PCMs of its own, on ALSA's null PCM (which takes and gives any frames at
// once): it calls back with the active channels and its block, stops calling back once stop()
// returns, opens again, and says what failed when a PCM does not open.
#include "platform/soundserver/AlsaPcmDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace brindle::test
{

namespace
{
    struct CountingCallback final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int inputs, float* const* outputs, int outputCount,
                                               int frames, const juce::AudioIODeviceCallbackContext&) override
        {
            inputChannels = inputs;
            outputChannels = outputCount;
            blockFrames = frames;

            for (int c = 0; c < outputCount; ++c)
                juce::FloatVectorOperations::fill (outputs[c], 0.25f, frames);

            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
        void audioDeviceStopped() override { ++stops; }

        std::atomic<int> blocks { 0 }, inputChannels { -1 }, outputChannels { -1 }, blockFrames { 0 };
        int starts = 0, stops = 0;
    };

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

    juce::BigInteger channels (int mask) { return juce::BigInteger (mask); }
}

TEST (AlsaPcmDevice, CallsBackWithTheActiveChannelsAndStopsWhenTold)
{
    AlsaPcmDevice device ("Out", "In", "ALSA", "null", "null");
    EXPECT_EQ (device.getName(), "Out");
    EXPECT_EQ (device.getInputChannelNames(), juce::StringArray ("channel 1", "channel 2"));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first open" : "opened again");
        ASSERT_EQ (device.open (channels (0b10), channels (0b11), 48000.0, 256), "");
        EXPECT_TRUE (device.isOpen());
        EXPECT_EQ (device.getCurrentBufferSizeSamples(), 256);
        EXPECT_EQ (device.getActiveInputChannels(), channels (0b10));

        CountingCallback callback;
        device.start (&callback);
        EXPECT_EQ (callback.starts, 1);
        ASSERT_TRUE (waitFor ([&] { return callback.blocks >= 20; }));
        EXPECT_TRUE (device.isPlaying());
        EXPECT_EQ (callback.inputChannels, 1) << "the one active input";
        EXPECT_EQ (callback.outputChannels, 2);
        EXPECT_EQ (callback.blockFrames, 256);

        device.stop();
        EXPECT_EQ (callback.stops, 1);
        const int blocksAtStop = callback.blocks;
        // The device runs on, playing silence: a window in which a late callback would show.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_EQ (callback.blocks, blocksAtStop) << "called back after stop() returned";
        EXPECT_FALSE (device.isPlaying());

        device.close();
        EXPECT_FALSE (device.isOpen());
    }
}

TEST (AlsaPcmDevice, OneEndOnlyAndAPcmThatDoesNotOpen)
{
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
    EXPECT_EQ (callback.stops, 1) << "closing stops";

    AlsaPcmDevice missing ("Out", {}, "ALSA", "no_such_pcm_anywhere", {});
    const auto error = missing.open ({}, channels (0b11), 48000.0, 256);
    EXPECT_TRUE (error.startsWith ("Could not open no_such_pcm_anywhere: ")) << error;
    EXPECT_FALSE (missing.isOpen());
    EXPECT_EQ (missing.getLastError(), error);
}

TEST (AlsaPcmDevice, BuffersAsMuchAsTheLongestStallAndABlockAtAnyBlockSize)
{
    struct Case { int block; double rate; };
    const Case cases[] = { { 128, 48000.0 }, { 256, 48000.0 }, { 384, 48000.0 }, { 512, 48000.0 }, { 512, 44100.0 },
                           { 512, 96000.0 }, { 1024, 48000.0 }, { 4096, 48000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.block) + " frames at " + juce::String (c.rate) + " Hz");
        const int blocks = AlsaPcmDevice::blocksInBuffer (c.block, c.rate);
        const double cushion = AlsaPcmDevice::cushionSeconds * c.rate;
        EXPECT_GE (blocks, AlsaPcmDevice::fewestBlocks);
        EXPECT_GE ((blocks - 1) * c.block, cushion) << "all but the block being written cover the cushion";
        EXPECT_TRUE (blocks == AlsaPcmDevice::fewestBlocks || (blocks - 2) * c.block < cushion) << "no more than that";
    }

    AlsaPcmDevice device ("Out", "In", "ALSA", "null", "null");
    ASSERT_EQ (device.open (channels (0b11), channels (0b11), 48000.0, 256), "");
    EXPECT_EQ (device.getOutputLatencyInSamples(), AlsaPcmDevice::blocksInBuffer (256, 48000.0) * 256);
}

} // namespace brindle::test
