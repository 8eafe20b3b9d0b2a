/*
 * Runs a framework audio device over ALSA PCMs for a playback name, a capture name or both. open()
 * configures each PCM as non-blocking interleaved float and resets the device's state, then starts
 * one thread that runs run(). That thread reads a capture block and drops any backlog beyond a
 * span with a crossfade. It then deinterleaves the block for the callback, reinterleaves the
 * outputs, writes them and counts xruns. start() and stop() only swap the atomic callback pointer,
 * and stop() waits on inCallback so that a block under way finishes. close() stops, sets
 * shouldExit, joins the thread and closes both PCMs.
 */
#include "AlsaPcmDevice.h"

#include "PulsePcmConfiguration.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pthread.h>

namespace brindle
{

namespace
{
    juce::String describe (const juce::String& pcm, int error)
    {
        // Prefixes ALSA's text for a negative error code with the PCM name, to become lastError.
        return "Could not open " + pcm + ": " + juce::String (snd_strerror (error));
    }

    double steadySeconds() noexcept
    {
        // Monotonic seconds, used to time how long a judged playback write takes.
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The thread gets the processor ahead of ordinary threads where the system allows it.
    void preferThisThread() noexcept
    {
        sched_param parameters {};
        parameters.sched_priority = 8;
        // The result is ignored: without rights to real-time scheduling, the thread keeps its
        // ordinary priority.
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters);
    }
}

// The device is named after its output when there is one. A PCM name is kept only for a side whose
// device name is given, so an empty name leaves that side unopened.
AlsaPcmDevice::AlsaPcmDevice (const juce::String& output, const juce::String& input, const juce::String& typeName,
                              const juce::String& playbackPcm, const juce::String& capturePcm)
    : juce::AudioIODevice (output.isNotEmpty() ? output : input, typeName),
      outputName (output), inputName (input),
      playbackPcmName (output.isNotEmpty() ? playbackPcm : juce::String()),
      capturePcmName (input.isNotEmpty() ? capturePcm : juce::String())
{
}

int AlsaPcmDevice::blocksInBuffer (int blockFrames, double sampleRate) noexcept
{
    // One block plus enough whole blocks to cover the cushion, and never fewer than fewestBlocks;
    // block sizes below 1 count as 1 to avoid dividing by zero. For example, a cushion of 4800
    // frames with 512-frame blocks gives 1 + ceil (9.375) = 11 blocks.
    const auto cushionFrames = cushionSeconds * sampleRate;
    return std::max (fewestBlocks, 1 + (int) std::ceil (cushionFrames / std::max (1, blockFrames)));
}

AlsaPcmDevice::~AlsaPcmDevice()
{
    close();
}

juce::StringArray AlsaPcmDevice::getOutputChannelNames()
{
    return playbackPcmName.isNotEmpty() ? juce::StringArray ("channel 1", "channel 2") : juce::StringArray();
}

juce::StringArray AlsaPcmDevice::getInputChannelNames()
{
    return capturePcmName.isNotEmpty() ? juce::StringArray ("channel 1", "channel 2") : juce::StringArray();
}

juce::Array<double> AlsaPcmDevice::getAvailableSampleRates() { return { 44100.0, 48000.0, 88200.0, 96000.0 }; }
juce::Array<int> AlsaPcmDevice::getAvailableBufferSizes() { return { 128, 256, 384, 512, 768, 1024 }; }

juce::String AlsaPcmDevice::openPcm (_snd_pcm*& pcm, const juce::String& name, bool forCapture)
{
    // Non-blocking, so that the thread waits in steps it can end after (transferBlock).
    if (const int error = PulsePcmConfiguration::open (pcm, name, forCapture, SND_PCM_NONBLOCK); error < 0)
    {
        // Cleared so that close() does not try to close a handle that never opened.
        pcm = nullptr;
        return describe (name, error);
    }

    snd_pcm_hw_params_t* hardware = nullptr;
    snd_pcm_hw_params_alloca (&hardware);
    // The period is asked at one block and the buffer at bufferBlocks blocks; the _near calls may
    // settle on other sizes and write them back.
    snd_pcm_uframes_t period = (snd_pcm_uframes_t) blockFrames;
    snd_pcm_uframes_t buffer = (snd_pcm_uframes_t) (bufferBlocks * blockFrames);
    // The rate is set exactly, so a PCM that cannot run at it fails to open.
    unsigned int wantedRate = (unsigned int) rate;
    int error = 0;

    if ((error = snd_pcm_hw_params_any (pcm, hardware)) < 0
        || (error = snd_pcm_hw_params_set_access (pcm, hardware, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (error = snd_pcm_hw_params_set_format (pcm, hardware, SND_PCM_FORMAT_FLOAT_LE)) < 0
        || (error = snd_pcm_hw_params_set_channels (pcm, hardware, channels)) < 0
        || (error = snd_pcm_hw_params_set_rate (pcm, hardware, wantedRate, 0)) < 0
        || (error = snd_pcm_hw_params_set_period_size_near (pcm, hardware, &period, nullptr)) < 0
        || (error = snd_pcm_hw_params_set_buffer_size_near (pcm, hardware, &buffer)) < 0
        || (error = snd_pcm_hw_params (pcm, hardware)) < 0)
        return describe (name, error);

    // The playback's actual buffer size is kept so that judgeAddition can turn the free space into
    // frames held.
    if (! forCapture)
        playbackBufferFrames = (long) buffer;

    snd_pcm_sw_params_t* software = nullptr;
    snd_pcm_sw_params_alloca (&software);

    // The boundary, used as both stop threshold and silence size, keeps ALSA from stopping the PCM
    // on an xrun and has it silence each area as it is played. avail_min of one block wakes
    // snd_pcm_wait when a whole block can move. The playback starts once one block is queued.
    snd_pcm_uframes_t boundary = 0;

    // Never stopped for an xrun by ALSA itself: the plug-in tells its own, and recovers them.
    if ((error = snd_pcm_sw_params_current (pcm, software)) < 0
        || (error = snd_pcm_sw_params_get_boundary (software, &boundary)) < 0
        || (error = snd_pcm_sw_params_set_silence_threshold (pcm, software, 0)) < 0
        || (error = snd_pcm_sw_params_set_silence_size (pcm, software, boundary)) < 0
        || (error = snd_pcm_sw_params_set_stop_threshold (pcm, software, boundary)) < 0
        || (error = snd_pcm_sw_params_set_avail_min (pcm, software, (snd_pcm_uframes_t) blockFrames)) < 0
        || (error = snd_pcm_sw_params_set_start_threshold (pcm, software, forCapture ? 1 : (snd_pcm_uframes_t) blockFrames)) < 0
        || (error = snd_pcm_sw_params (pcm, software)) < 0
        || (error = snd_pcm_prepare (pcm)) < 0)
        return describe (name, error);

    // An empty string means success; on failure the PCM is left in `pcm` for close() to release.
    return {};
}

juce::String AlsaPcmDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                  double sampleRate, int bufferSizeSamples)
{
    // Reopening first closes any earlier stream and joins its thread.
    close();

    // An unset rate or buffer size falls back to 48000 Hz or to the default buffer size.
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    blockFrames = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
    bufferBlocks = blocksInBuffer (blockFrames, rate);
    // Asked channels are masked to the first `channels`; for example, with 2 channels an asked
    // mask of 0b101 keeps channel 0 only.
    activeInputs = capturePcmName.isNotEmpty() ? inputChannels & juce::BigInteger ((1 << channels) - 1) : juce::BigInteger();
    activeOutputs = playbackPcmName.isNotEmpty() ? outputChannels & juce::BigInteger ((1 << channels) - 1) : juce::BigInteger();

    lastError = {};

    // The capture opens before the playback, and when it fails the playback is not tried.
    if (capturePcmName.isNotEmpty())
        lastError = openPcm (capture, capturePcmName, true);

    if (lastError.isEmpty() && playbackPcmName.isNotEmpty())
        lastError = openPcm (playback, playbackPcmName, false);

    // Neither side has a PCM name, so there is nothing to open.
    if (lastError.isEmpty() && capture == nullptr && playback == nullptr)
        lastError = "No device to open";

    if (lastError.isNotEmpty())
    {
        // The error is kept across close(), which releases whichever PCM did open.
        const auto error = lastError;
        close();
        lastError = error;
        return error;
    }

    // Every per-block buffer is sized here, one interleaved block each, so the stream thread
    // reuses them for each block.
    const auto interleavedSamples = (size_t) (channels * blockFrames);
    captured.assign (interleavedSamples, 0.0f);
    blockAfter.assign (interleavedSamples, 0.0f);
    discarded.assign (interleavedSamples, 0.0f);
    toPlay.assign (interleavedSamples, 0.0f);
    fade.resize ((size_t) blockFrames);

    // A raised-cosine ramp across one block, sampled at frame centres. For example, with 4 frames
    // it is about 0.04, 0.31, 0.69 and 0.96. dropBacklog() uses it.
    for (int i = 0; i < blockFrames; ++i)
        fade[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 0.5) / blockFrames));

    // The callback sees the active channels only, in their order, as with the framework's devices.
    inputOrder.clear();
    outputOrder.clear();

    // For example, active outputs 0b10 give an outputOrder of {1}, so the callback's only output
    // pointer feeds channel 1.
    for (int c = 0; c < channels; ++c)
    {
        if (activeInputs[c])
            inputOrder.push_back (c);

        if (activeOutputs[c])
            outputOrder.push_back (c);
    }

    // The pointers are taken after the buffers are sized and stay valid, since these vectors are
    // not resized again until the next open.
    inputs.assign (inputOrder.size(), std::vector<float> ((size_t) blockFrames, 0.0f));
    outputs.assign (outputOrder.size(), std::vector<float> ((size_t) blockFrames, 0.0f));
    inputPointers.clear();
    outputPointers.clear();

    for (auto& channel : inputs)
        inputPointers.push_back (channel.data());

    for (auto& channel : outputs)
        outputPointers.push_back (channel.data());

    // The helpers and counters are reset before the thread starts, because the thread reads them.
    backlog.reset (blockFrames, (long) (backlogSpanSeconds * rate));
    underrun.reset (rate);
    xruns = 0;
    droppedFrames = 0;
    playbackUnderruns = 0;
    shouldExit = false;
    running = true;
    isOpenNow = true;

    // The capture is started here, so its buffer begins filling before the thread's first read.
    if (capture != nullptr)
        snd_pcm_start (capture);

    // The thread is started last, once all the state it reads is in place.
    thread = std::thread ([this] { run(); });
    return {};
}

void AlsaPcmDevice::close()
{
    // Stopping first gives the callback audioDeviceStopped(). shouldExit then ends run()'s loop,
    // and ends any transferBlock wait within one waitStepMs step.
    stop();
    shouldExit = true;

    if (thread.joinable())
        thread.join();

    // Both handles are nulled, so a second close() or the destructor finds nothing left to close.
    for (auto* pcm : { &capture, &playback })
    {
        if (*pcm != nullptr)
            snd_pcm_close (*pcm);

        *pcm = nullptr;
    }

    isOpenNow = false;
    running = false;
}

void AlsaPcmDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // Without an open device, or with a null callback, start() does nothing.
    if (! isOpenNow || newCallback == nullptr)
        return;

    // The earlier callback is stopped, and the new one is told of the start before it is
    // published, so the thread never calls it before audioDeviceAboutToStart().
    stop();
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
}

void AlsaPcmDevice::stop()
{
    // Once the pointer is null, the thread's next block finds no callback. Because callBack() sets
    // inCallback before it loads the pointer, the wait below cannot miss a call under way.
    auto* previous = callback.exchange (nullptr);

    // A callback under way finishes before its caller may go.
    while (inCallback.load())
        std::this_thread::yield();

    if (previous != nullptr)
        previous->audioDeviceStopped();
}

bool AlsaPcmDevice::isPlaying()
{
    // Also false once the thread has ended on an error, even while the device is still open.
    return isOpenNow && running.load() && callback.load() != nullptr;
}

bool AlsaPcmDevice::readBlock (float* interleaved) noexcept
{
    // Each step reads into the block at the frame offset `done`, so a partial read continues where
    // it stopped.
    return transferBlock (capture, [&] (snd_pcm_uframes_t done, snd_pcm_uframes_t frames)
                          { return snd_pcm_readi (capture, interleaved + channels * done, frames); });
}

bool AlsaPcmDevice::writeBlock (const float* interleaved, bool judged) noexcept
{
    return transferBlock (playback, [&] (snd_pcm_uframes_t done, snd_pcm_uframes_t frames)
    {
        // Only judged writes are timed; the silent prefill in run() is not judged.
        const auto begun = judged ? steadySeconds() : 0.0;
        const auto written = snd_pcm_writei (playback, interleaved + channels * done, frames);

        if (written > 0 && judged)
            judgeAddition ((long) written, begun);

        return written;
    });
}

void AlsaPcmDevice::judgeAddition (long frames, double begunSeconds) noexcept
{
    // What the playback holds is timed once it has said so: the plug-in may take a while to.
    const auto available = snd_pcm_avail (playback);
    // Frames held is the buffer size minus the free space; for example, a 4096-frame buffer with
    // 1024 free holds 3072. A failed snd_pcm_avail passes -1.
    const auto held = available < 0 ? -1L : playbackBufferFrames - (long) available;

    // An underrun found by the judge is counted both as a playback underrun and as an xrun.
    if (underrun.added (begunSeconds, frames, held, steadySeconds()))
    {
        playbackUnderruns.fetch_add (1, std::memory_order_relaxed);
        xruns.fetch_add (1, std::memory_order_relaxed);
    }
}

template <typename Transfer>
bool AlsaPcmDevice::transferBlock (_snd_pcm* pcm, Transfer&& transfer) noexcept
{
    snd_pcm_uframes_t done = 0;

    // The loop runs until a whole block has moved or shouldExit is set; a block cut short by exit
    // still returns true.
    while (done < (snd_pcm_uframes_t) blockFrames && ! shouldExit.load (std::memory_order_relaxed))
    {
        const auto moved = transfer (done, (snd_pcm_uframes_t) blockFrames - done);

        if (moved >= 0)
        {
            done += (snd_pcm_uframes_t) moved;
            continue;
        }

        // The non-blocking PCM is not ready, so it waits at most waitStepMs and tries again;
        // shouldExit is therefore checked at least once each step.
        if (moved == -EAGAIN)
        {
            snd_pcm_wait (pcm, waitStepMs);
            continue;
        }

        // An xrun: the PCM goes on (a capture is started again), and it is counted. The playback's
        // own is not judged again by time.
        if (snd_pcm_recover (pcm, (int) moved, 1) < 0 || (pcm == capture && snd_pcm_start (pcm) < 0))
            return false;

        // A failed recovery has already returned false, which makes run() leave its loop. A
        // recovered xrun counts one, and the loop retries the rest of the block.
        xruns.fetch_add (1, std::memory_order_relaxed);

        if (pcm == playback)
            underrun.forget();
    }

    return true;
}

bool AlsaPcmDevice::dropBacklog (long frames) noexcept
{
    // What lies between this block and the one `frames` frames on is read and let go; the next
    // block read then fades in over this one.
    long left = frames - blockFrames;

    // For example, 2048 frames of excess with 512-frame blocks: 1536 frames are read in chunks of
    // at most 512 and let go, then the next 512 become blockAfter. An EAGAIN stops the discarding
    // early.
    while (left > 0)
    {
        const auto chunk = (snd_pcm_sframes_t) std::min<long> (left, blockFrames);
        const auto got = snd_pcm_readi (capture, discarded.data(), (snd_pcm_uframes_t) chunk);

        if (got == -EAGAIN)
            break;

        if (got < 0)
            return false;

        left -= got;
    }

    // Waits for the block after the gap, as any other read does.
    if (! readBlock (blockAfter.data()))
        return false;

    // Each sample moves from the old block towards blockAfter by the fade, giving old * (1 - f) +
    // after * f, so the block starts as the old one and ends as the one after the gap.
    for (int frame = 0; frame < blockFrames; ++frame)
        for (int c = 0; c < channels; ++c)
        {
            auto& sample = captured[(size_t) (frame * channels + c)];
            sample += fade[(size_t) frame] * (blockAfter[(size_t) (frame * channels + c)] - sample);
        }

    // Counts the frames actually dropped; for example, 2048 asked with 512 still left counts 1536,
    // and an excess below one block counts in full.
    droppedFrames.fetch_add (frames - std::max (0L, left), std::memory_order_relaxed);
    xruns.fetch_add (1, std::memory_order_relaxed);     // a skip, heard as one
    return true;
}

void AlsaPcmDevice::callBack() noexcept
{
    // Without a capture, `captured` keeps the zeros it got at open, so the inputs stay silent.
    for (size_t i = 0; i < inputs.size(); ++i)
        for (int frame = 0; frame < blockFrames; ++frame)
            inputs[i][(size_t) frame] = captured[(size_t) (frame * channels + inputOrder[i])];

    // Set before the callback is loaded, so that stop(), waiting on this flag, cannot return while
    // a call is under way.
    inCallback.store (true);

    if (auto* current = callback.load())
    {
        current->audioDeviceIOCallbackWithContext (inputPointers.data(), (int) inputPointers.size(),
                                                    outputPointers.data(), (int) outputPointers.size(),
                                                    blockFrames, {});
    }
    else
    {
        // With no callback, the outputs are silenced so that the last block's samples are not
        // played again.
        for (auto& channel : outputs)
            std::fill (channel.begin(), channel.end(), 0.0f);
    }

    inCallback.store (false);

    // Zeroed first so that channels no callback writes play silence.
    std::fill (toPlay.begin(), toPlay.end(), 0.0f);

    for (size_t i = 0; i < outputs.size(); ++i)
        for (int frame = 0; frame < blockFrames; ++frame)
            toPlay[(size_t) (frame * channels + outputOrder[i])] = outputs[i][(size_t) frame];
}

void AlsaPcmDevice::run() noexcept
{
    // The thread takes priority first. It then prefills bufferBlocks - 1 silent blocks from the
    // zeroed toPlay; for example, 8 blocks in the buffer mean 7 written. A failed write sets
    // shouldExit, so the loop never runs.
    preferThisThread();

    // The playback starts with all but a block of its buffer in hand: a stall of the machine then
    // finds it with more than the stall to play, and a capture that delivers in bursts never
    // leaves it empty between two of them.
    if (playback != nullptr)
        for (int block = 1; block < bufferBlocks; ++block)
            if (! writeBlock (toPlay.data(), false))
                shouldExit = true;

    while (! shouldExit.load (std::memory_order_relaxed))
    {
        if (capture != nullptr)
        {
            if (! readBlock (captured.data()))
                break;

            // What the capture holds in all, in the plug-in and the server: what it says is
            // available is never more than its buffer.
            snd_pcm_sframes_t held = 0;
            // The delay, or -1 when snd_pcm_delay fails, goes to the backlog, whose positive
            // answer is the number of frames to drop.
            const long excess = backlog.afterRead (snd_pcm_delay (capture, &held) < 0 ? -1L : (long) held);

            if (excess > 0 && ! dropBacklog (excess))
                break;
        }

        // Checked again so that a close during the read does not run the callback on a partial
        // block.
        if (shouldExit.load (std::memory_order_relaxed))
            break;

        callBack();

        // The played write is judged for underruns, unlike the prefill, and a failed write ends
        // the stream.
        if (playback != nullptr && ! writeBlock (toPlay.data(), true))
            break;
    }

    // Lets isPlaying() report false once the loop has ended on an error, before close() is called.
    running = false;
}

} // namespace brindle
