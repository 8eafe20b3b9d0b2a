#pragma once

#include "CaptureBacklog.h"
#include "PlaybackUnderrun.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>
#include <vector>

struct _snd_pcm;

namespace brindle
{

/** A device on ALSA PCMs of its own: a capture, a playback, or both on one thread that reads a
    block, calls back and writes it, as the framework's ALSA device does, but which does not keep
    what a stall left in the capture.

    It is made for PulseAudio's ALSA plug-in. After a stall of the thread longer than the
    playback's buffer, the plug-in's playback starts anew while its capture kept all it took in
    meanwhile; a device that reads and writes a block at a time would hold that as a longer path
    for as long as it runs (a machine that stalls every few hundred ms grew it by 25 ms a
    second, to seconds). Here what the capture held throughout the last few seconds beyond a
    block (CaptureBacklog, from what the plug-in says the capture holds in all) is dropped, the
    block before it faded into the block after it over one block (a raised cosine), so nothing
    clicks.

    Two channels each way (the plug-in maps them to the server's own), 32-bit float samples. Each
    PCM's buffer holds the blocks of at least cushionSeconds and a block more (four blocks at the
    least): the whole machine stops now and then for up to 60 ms (the server with it, which then
    catches up at once), and a playback with room for less ran dry at each such stall, as a
    capture with room for less overflowed. The playback starts with all but one block silent; it
    holds less once the server held the capture back (a sink rendered ahead, at a start), but
    what a stall leaves in the capture then fills it again, to about the longest stall seen. (A
    capture that delivers in bursts also found a playback started with one block empty at every
    burst.) The PCMs' PulseAudio plug-ins keep their streams through an underrun
    (PulsePcmConfiguration). An xrun of either PCM is recovered and counted; an error that does
    not recover ends the thread, and the callbacks stop.

    What a listener hears as a glitch is counted among the xruns, as a PCM's own xrun is: the
    playback found empty by frames added to it (PlaybackUnderrun: with its underrun restart off,
    the plug-in no longer tells one), and each backlog dropped from the capture (a skip). The
    playback's first blocks, written before anything was captured, are not judged: the wait for
    the capture's first block (up to 2 s where the server rendered the source ahead) is no gap in
    anything that played.

    The PCMs are non-blocking, and the thread waits for each in steps of waitStepMs: a close ends
    it within a step even where the server no longer takes the playback (a suspended sink), and
    the route that found its blocks stopped closes at once.

    Threading: the methods on the message thread, as for any device; the callback on the
    device's own thread, which locks nothing and allocates nothing of its own (ALSA's calls may:
    the plug-in locks its client library). stop() waits for a callback under way to return. */
class AlsaPcmDevice final : public juce::AudioIODevice
{
public:
    static constexpr int channels = 2;
    static constexpr int fewestBlocks = 4;
    static constexpr double cushionSeconds = 0.08;      // the longest stall of a machine, 60 ms, and room
    static constexpr double backlogSpanSeconds = 3.0;   // longer than the longest burst, 2 s
    static constexpr int waitStepMs = 50;               // how soon a waiting thread sees it should end

    /** Blocks of `blockFrames` in each PCM's buffer at `sampleRate`. */
    static int blocksInBuffer (int blockFrames, double sampleRate) noexcept;

    /** `inputName` and `outputName` are the names the type lists (either may be empty),
        `capturePcm` and `playbackPcm` the ALSA PCMs behind them. */
    AlsaPcmDevice (const juce::String& outputName, const juce::String& inputName,
                   const juce::String& typeName, const juce::String& playbackPcm, const juce::String& capturePcm);
    ~AlsaPcmDevice() override;

    const juce::String& getInputName() const noexcept { return inputName; }
    const juce::String& getOutputName() const noexcept { return outputName; }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return isOpenNow; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return blockFrames; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return playback != nullptr ? bufferBlocks * blockFrames : 0; }
    int getInputLatencyInSamples() override { return capture != nullptr ? blockFrames : 0; }
    /** [any thread] Glitches since the open: the PCMs' own xruns, the playback found empty, the
        backlogs dropped. */
    int getXRunCount() const noexcept override { return (int) xruns.load (std::memory_order_relaxed); }

    /** [any thread] Frames of the capture dropped since the open (tests, the figures). */
    std::int64_t getDroppedFrames() const noexcept { return droppedFrames.load (std::memory_order_relaxed); }

    /** [any thread] Times since the open that frames added found the playback empty (tests). */
    std::int64_t getPlaybackUnderruns() const noexcept { return playbackUnderruns.load (std::memory_order_relaxed); }

private:
    juce::String openPcm (_snd_pcm*& pcm, const juce::String& name, bool forCapture);
    void run() noexcept;
    bool readBlock (float* interleaved) noexcept;
    bool writeBlock (const float* interleaved, bool judged) noexcept;
    void judgeAddition (long frames, double begunSeconds) noexcept;
    template <typename Transfer>
    bool transferBlock (_snd_pcm* pcm, Transfer&& transfer) noexcept;
    bool dropBacklog (long frames) noexcept;
    void callBack() noexcept;

    const juce::String outputName, inputName, playbackPcmName, capturePcmName;

    // Message thread, fixed while the thread runs.
    _snd_pcm* capture = nullptr;
    _snd_pcm* playback = nullptr;
    bool isOpenNow = false;
    juce::String lastError;
    double rate = 0.0;
    int blockFrames = 0;
    int bufferBlocks = fewestBlocks;
    long playbackBufferFrames = 0;
    juce::BigInteger activeInputs, activeOutputs;
    std::vector<float> captured, blockAfter, discarded, toPlay, fade;
    std::vector<int> inputOrder, outputOrder;      // the active ones, in their order
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    std::thread thread;

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inCallback { false };
    std::atomic<bool> shouldExit { false };
    std::atomic<bool> running { false };
    std::atomic<std::int64_t> xruns { 0 };
    std::atomic<std::int64_t> droppedFrames { 0 };
    std::atomic<std::int64_t> playbackUnderruns { 0 };

    // The device's thread only.
    CaptureBacklog backlog;
    PlaybackUnderrun underrun;
};

} // namespace brindle
