/*
 * Implements a JUCE audio device whose blocks are run by a simulated clock rather than hardware.
 * open() settles the rate and block size from the endpoint's configuration and lays out the
 * channel buffers; start() builds a block schedule and attaches to the clock, which asks
 * nextDueNs() when a block is due and calls runBlock() to run it. Each block reads input from a
 * cable, a configured signal or silence, passes only the asked channels to the callback, and hands
 * every output channel to the endpoint's capture, recorder and cable. Configured errors, halts,
 * failing blocks and holds are injected in runBlock.
 */
#include "SimulatedDevice.h"

#include "OutputRecorder.h"
#include "SimulatedClock.h"
#include "SimulatedDeviceCount.h"

#include <algorithm>

namespace brindle
{

namespace
{
    constexpr double fallbackRateHz = 48000.0;
    constexpr int fallbackBufferFrames = 512;

    // The channels of `asked` below `available`, as a mask.
    juce::BigInteger activeChannels (const juce::BigInteger& asked, int available)
    {
        juce::BigInteger active;

        for (int channel = 0; channel < available; ++channel)
            if (asked[channel])
                active.setBit (channel);

        return active;
    }
}

SimulatedDevice::SimulatedDevice (std::shared_ptr<SimulatedEndpoint> endpointToUse, SimulatedEndpoint::Direction directionsToUse,
                                  std::shared_ptr<SimulatedClock> clockToUse, std::shared_ptr<SimulatedDeviceCount> countToJoin,
                                  const juce::String& typeName)
    : juce::AudioIODevice (endpointToUse->getName(), typeName),
      endpoint (std::move (endpointToUse)),
      use (directionsToUse),
      clock (std::move (clockToUse)),
      count (std::move (countToJoin)),
      streamError (endpoint->getConfig().streamError)
{
    // The callback's context points at blockTimeNs, so each callback sees the time its block ran.
    context.hostTimeNs = &blockTimeNs;
    count->deviceCreated();
}

SimulatedDevice::~SimulatedDevice()
{
    close();
    count->deviceDestroyed();
}

juce::StringArray SimulatedDevice::channelNames (int count)
{
    juce::StringArray names;

    for (int channel = 0; channel < count; ++channel)
        names.add ("Channel " + juce::String (channel + 1));

    return names;
}

juce::StringArray SimulatedDevice::getOutputChannelNames()
{
    return channelNames (usesOutput() ? endpoint->getNumOutputChannels() : 0);
}

juce::StringArray SimulatedDevice::getInputChannelNames()
{
    return channelNames (usesInput() ? endpoint->getNumInputChannels() : 0);
}

juce::Array<double> SimulatedDevice::getAvailableSampleRates()
{
    return endpoint->getConfig().sampleRates;
}

juce::Array<int> SimulatedDevice::getAvailableBufferSizes()
{
    return endpoint->getConfig().bufferSizes;
}

int SimulatedDevice::getDefaultBufferSize()
{
    return endpoint->getConfig().defaultBufferSize;
}

double SimulatedDevice::settledRate (double askedRate) const noexcept
{
    // A cable fixes the rate ahead of any configured or asked rate; with neither, an asked rate of
    // 0 or below falls back to 48000 Hz.
    if (const auto* cable = endpoint->getCable())
        return cable->getSampleRate();

    const auto& config = endpoint->getConfig();

    if (config.settledRateHz > 0.0)
        return config.settledRateHz;

    return askedRate > 0.0 ? askedRate : fallbackRateHz;
}

int SimulatedDevice::settledBufferSize (int askedSize) const noexcept
{
    const auto& config = endpoint->getConfig();

    // Order: the configured size, then the asked one, then the endpoint's default, and 512 frames
    // when that is 0 or below.
    if (config.settledBufferSize > 0)
        return config.settledBufferSize;

    if (askedSize > 0)
        return askedSize;

    return config.defaultBufferSize > 0 ? config.defaultBufferSize : fallbackBufferFrames;
}

juce::String SimulatedDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double sampleRate, int bufferSizeSamples)
{
    // Reopening closes first, which also stops a running stream; a configured open error leaves
    // the device closed.
    close();

    lastError = endpoint->getConfig().openError;

    if (lastError.isNotEmpty())
        return lastError;

    sampleRateHz = settledRate (sampleRate);
    bufferFrames = settledBufferSize (bufferSizeSamples);
    allocateBuffers (inputChannels, outputChannels);
    opened = true;
    count->deviceOpened();
    return {};
}

void SimulatedDevice::allocateBuffers (const juce::BigInteger& inputsAsked, const juce::BigInteger& outputsAsked)
{
    // A direction the device doesn't use gets no channels. Each direction is one buffer, channel
    // after channel, and the pointer lists are rebuilt after assign, which can move the storage.
    const int inputCount = usesInput() ? endpoint->getNumInputChannels() : 0;
    const int outputCount = usesOutput() ? endpoint->getNumOutputChannels() : 0;
    const auto frames = (std::size_t) bufferFrames;

    activeInputMask = activeChannels (inputsAsked, inputCount);
    activeOutputMask = activeChannels (outputsAsked, outputCount);
    inputSamples.assign ((std::size_t) inputCount * frames, 0.0f);
    outputSamples.assign ((std::size_t) outputCount * frames, 0.0f);

    inputChannels.clear();
    outputChannels.clear();
    activeInputs.clear();
    activeOutputs.clear();

    for (int channel = 0; channel < inputCount; ++channel)
    {
        inputChannels.push_back (inputSamples.data() + (std::size_t) channel * frames);

        // Every channel gets a pointer so inputs are filled and outputs kept whole, but the
        // callback sees only the asked ones, in channel order; asked channels at or above the
        // count are ignored.
        if (activeInputMask[channel])
            activeInputs.push_back (inputChannels.back());
    }

    for (int channel = 0; channel < outputCount; ++channel)
    {
        outputChannels.push_back (outputSamples.data() + (std::size_t) channel * frames);

        if (activeOutputMask[channel])
            activeOutputs.push_back (outputChannels.back());
    }
}

void SimulatedDevice::close()
{
    stop();

    // std::exchange makes a second close() skip deviceClosed, so the count sees each open closed
    // once.
    if (std::exchange (opened, false))
        count->deviceClosed();
}

void SimulatedDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr)
        return;

    stop();

    newCallback->audioDeviceAboutToStart (this);

    const auto& config = endpoint->getConfig();
    const auto* recorder = usesOutput() ? config.recorder.get() : nullptr;

    // Before the start time is taken: the recorder may write to its file first, and a stream
    // whose start lies that far back would begin with a burst of overdue blocks.
    if (recorder != nullptr)
        config.recorder->prepareToStart (sampleRateHz);

    const auto timing = usesInput() ? BlockSchedule::Timing::afterCapture : BlockSchedule::Timing::renderAhead;
    schedule = BlockSchedule (sampleRateHz, config.clockOffsetPpm, bufferFrames, timing);
    schedule.start (clock->nowNs());
    blockIndex = 0;

    if (recorder != nullptr)
        config.recorder->streamStarts (schedule.blockStartFrame (0));

    // The counters start again, so the configured fault points in frames count from this start.
    framesStreamed = 0;
    halted = false;
    heldUntilNs = 0;
    failedBlockDueNs = -1;
    xruns.store (0, std::memory_order_relaxed);

    endpoint->streamStarted();
    // The callback is set and playing raised before attaching, so a block the clock runs at once
    // finds both.
    callback = newCallback;
    playing = true;
    clock->attach (*this);
}

void SimulatedDevice::stop()
{
    if (! playing)
        return;

    // Detaching first keeps the clock from running a block while the callback is cleared; playing
    // implies start() set a callback.
    clock->detach (*this);
    playing = false;
    endpoint->streamStopped();

    auto* stoppedCallback = std::exchange (callback, nullptr);
    stoppedCallback->audioDeviceStopped();
}

std::int64_t SimulatedDevice::clockNowNs() const noexcept
{
    return clock->nowNs();
}

std::int64_t SimulatedDevice::nextDueNs() const noexcept
{
    // A halted device is never due; a failed block's retry time overrides the schedule, and after
    // a hold every block scheduled inside it is due at the hold's end.
    if (halted)
        return SimulatedStream::never;

    if (failedBlockDueNs >= 0)
        return failedBlockDueNs;

    return std::max (schedule.dueNs (blockIndex), heldUntilNs);
}

void SimulatedDevice::runBlock() noexcept
{
    if (halted)
        return;

    const auto errorAfterFrames = endpoint->getConfig().streamErrorAfterFrames;

    // Faults are checked in order: error, silent halt, failing blocks, then a hold. An error is
    // reported once, since halted stops the device for good.
    if (errorAfterFrames >= 0 && framesStreamed >= errorAfterFrames)
    {
        halted = true;
        callback->audioDeviceError (streamError);
        return;
    }

    if (const auto haltAfterFrames = endpoint->getConfig().streamHaltAfterFrames;
        haltAfterFrames >= 0 && framesStreamed >= haltAfterFrames)
    {
        halted = true;
        return;
    }

    if (const auto failAfterFrames = endpoint->getConfig().failingBlocksAfterFrames;
        failAfterFrames >= 0 && framesStreamed >= failAfterFrames)
    {
        runFailedBlock();
        return;
    }

    // A held block is not run and blockIndex stays, so the same block runs again once the hold has
    // passed; the hold counts as an xrun.
    if (const auto holdNs = endpoint->takeHold (blockIndex); holdNs > 0)
    {
        heldUntilNs = clock->nowNs() + holdNs;
        xruns.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const auto firstFrame = schedule.blockStartFrame (blockIndex);
    // Stamped with the clock's time when it runs, not its scheduled time, so a late block carries
    // its lateness.
    blockTimeNs = (std::uint64_t) clock->nowNs();

    fillInputs (firstFrame);
    // Cleared so output channels the callback leaves alone, unasked ones included, are kept as
    // silence.
    std::fill (outputSamples.begin(), outputSamples.end(), 0.0f);

    callback->audioDeviceIOCallbackWithContext (activeInputs.data(), (int) activeInputs.size(),
                                                activeOutputs.data(), (int) activeOutputs.size(),
                                                bufferFrames, context);

    keepOutputs (firstFrame);

    ++blockIndex;
    framesStreamed += bufferFrames;
    endpoint->countBlock (bufferFrames);
}

void SimulatedDevice::runFailedBlock() noexcept
{
    const auto nowNs = clock->nowNs();
    const auto blockNs = (std::int64_t) (1e9 * bufferFrames / sampleRateHz);
    // Retried after a hundredth of a block, at least 1 ns: 512 frames at 48000 Hz is 10666666 ns,
    // so 106666 ns later. Only start() clears failedBlockDueNs and framesStreamed keeps growing,
    // so every later block fails too unless an error or halt point is reached first.
    failedBlockDueNs = nowNs + std::max<std::int64_t> (1, blockNs / 100);
    blockTimeNs = (std::uint64_t) nowNs;
    xruns.fetch_add (1, std::memory_order_relaxed);

    // The callback still runs, on zeroed buffers, and blockIndex is not advanced.
    std::fill (inputSamples.begin(), inputSamples.end(), 0.0f);
    std::fill (outputSamples.begin(), outputSamples.end(), 0.0f);
    callback->audioDeviceIOCallbackWithContext (activeInputs.data(), (int) activeInputs.size(),
                                                activeOutputs.data(), (int) activeOutputs.size(),
                                                bufferFrames, context);

    // Nothing of it is played or kept: the device failed to.
    framesStreamed += bufferFrames;
    endpoint->countBlock (bufferFrames);
}

void SimulatedDevice::fillInputs (std::int64_t firstFrame) noexcept
{
    const int channels = (int) inputChannels.size();

    if (channels == 0)
        return;

    // A cable is read at the schedule's frame position, the timeline its writer uses; a signal is
    // given framesStreamed instead; with neither, input is silence.
    if (auto* cable = endpoint->getCable())
        cable->read (firstFrame, inputChannels.data(), channels, bufferFrames);
    else if (const auto& signal = endpoint->getConfig().signal)
        signal (inputChannels.data(), channels, bufferFrames, framesStreamed, sampleRateHz);
    else
        std::fill (inputSamples.begin(), inputSamples.end(), 0.0f);
}

void SimulatedDevice::keepOutputs (std::int64_t firstFrame) noexcept
{
    const int channels = (int) outputChannels.size();

    if (channels == 0)
        return;

    // Every output channel goes to the endpoint's capture, then to the recorder and the cable at
    // the block's scheduled first frame.
    endpoint->getCapture().append (outputChannels.data(), channels, bufferFrames);

    if (const auto& recorder = endpoint->getConfig().recorder)
        recorder->append (firstFrame, outputChannels.data(), channels, bufferFrames);

    if (auto* cable = endpoint->getCable())
        cable->write (firstFrame, outputChannels.data(), channels, bufferFrames);
}

} // namespace brindle
