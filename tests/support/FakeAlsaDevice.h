#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace brindle::test
{

/** What happened to a FakeAlsaDevice, kept beyond its life: a device given up on is destroyed on
    another thread, after the test has let go of it. Its close can be made to hang until released,
    as the framework's ALSA close does on PulseAudio's plug-in once the server went.

    Threading: any thread; everything is guarded or atomic. */
struct FakeAlsaDeviceLog
{
    std::atomic<int> opens { 0 }, closes { 0 }, starts { 0 }, stops { 0 };
    std::atomic<bool> destroyed { false };
    juce::AudioIODeviceCallback* callback = nullptr;        // the test's thread only
    double openedRate = 0;
    int openedBufferSize = 0;
    juce::String openError;                                 // what an open fails with; none: it opens

    bool closeHangs = false;                                // set before the close
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;

    /** Lets a hanging close return. */
    void releaseTheClose()
    {
        const std::lock_guard<std::mutex> guard (lock);
        released = true;
        changed.notify_all();
    }

    /** Waits at most `ms` for the device's destruction. */
    bool waitForDestruction (int ms)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (ms), [this] { return destroyed.load(); });
    }
};

/** A device of the framework's ALSA type, as a test needs one. */
class FakeAlsaDevice final : public juce::AudioIODevice
{
public:
    FakeAlsaDevice (const juce::String& name, std::shared_ptr<FakeAlsaDeviceLog> deviceLog)
        : juce::AudioIODevice (name, "ALSA"), log (std::move (deviceLog)) {}

    ~FakeAlsaDevice() override
    {
        const std::lock_guard<std::mutex> guard (log->lock);
        log->destroyed = true;
        log->changed.notify_all();
    }

    juce::StringArray getOutputChannelNames() override { return { "channel 1", "channel 2" }; }
    juce::StringArray getInputChannelNames() override { return { "channel 1", "channel 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double sampleRate, int bufferSizeSamples) override
    {
        ++log->opens;
        if (log->openError.isNotEmpty())
            return log->openError;
        log->openedRate = sampleRate;
        log->openedBufferSize = bufferSizeSamples;
        opened = true;
        return {};
    }

    void close() override
    {
        if (! opened)
            return;

        ++log->closes;

        if (log->closeHangs)
        {
            std::unique_lock<std::mutex> guard (log->lock);
            log->changed.wait (guard, [this] { return log->released; });
        }

        opened = false;
    }

    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override { ++log->starts; log->callback = callback; }
    void stop() override { ++log->stops; log->callback = nullptr; }
    bool isPlaying() override { return opened && log->callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return log->openedBufferSize; }
    double getCurrentSampleRate() override { return opened ? log->openedRate : 0.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 768; }
    int getInputLatencyInSamples() override { return 768; }
    int getXRunCount() const noexcept override { return 7; }

private:
    std::shared_ptr<FakeAlsaDeviceLog> log;
    std::atomic<bool> opened { false };
};

} // namespace brindle::test
