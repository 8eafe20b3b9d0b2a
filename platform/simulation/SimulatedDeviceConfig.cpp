/*
 * Builds SimulatedDeviceConfig values. Each factory starts from the struct's defaults and sets the
 * kind, names, channel counts and signal for its kind. Each `with` setter copies the current
 * value, changes one or two fields and returns the copy, so calls chain without touching the value
 * they were called on. Negative frame counts, channel counts and rates are clamped to zero. The
 * default buffer size is the one exception and is stored as given.
 */
#include "SimulatedDeviceConfig.h"

#include <algorithm>

namespace brindle
{

namespace
{
    // The one rate a cable pair offers and settles on, unless withSettledRate() gives another.
    constexpr double cableRateHz = 48000.0;
}

SimulatedDeviceConfig SimulatedDeviceConfig::output (const juce::String& name)
{
    SimulatedDeviceConfig config;
    // An output keeps the struct's defaults: two output channels, no inputs and no signal.
    config.kind = Kind::output;
    config.outputName = name;
    return config;
}

SimulatedDeviceConfig SimulatedDeviceConfig::input (const juce::String& name, SimulatedSignal signal)
{
    SimulatedDeviceConfig config;
    config.kind = Kind::input;
    config.inputName = name;
    // An input device has two input channels and no outputs, which replaces the default of two
    // outputs.
    config.inputChannels = 2;
    config.outputChannels = 0;
    config.signal = std::move (signal);
    return config;
}

SimulatedDeviceConfig SimulatedDeviceConfig::duplex (const juce::String& name, SimulatedSignal signal)
{
    SimulatedDeviceConfig config;
    config.kind = Kind::duplex;
    config.outputName = name;
    config.inputName = name;
    // A duplex device keeps the default two outputs and adds two inputs, both listed under the one
    // name.
    config.inputChannels = 2;
    config.signal = std::move (signal);
    return config;
}

SimulatedDeviceConfig SimulatedDeviceConfig::cablePair (const juce::String& playbackName, const juce::String& captureName)
{
    SimulatedDeviceConfig config;
    config.kind = Kind::cablePair;
    config.outputName = playbackName;
    config.inputName = captureName;
    config.inputChannels = 2;
    // Offering only the cable rate and also settling on it makes both ends run at 48000 Hz
    // whatever rate is asked.
    config.sampleRates = { cableRateHz };
    config.settledRateHz = cableRateHz;
    return config;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withClockOffsetPpm (double ppm) const
{
    auto copy = *this;
    copy.clockOffsetPpm = ppm;
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withSignal (SimulatedSignal newSignal) const
{
    auto copy = *this;
    copy.signal = std::move (newSignal);
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withCapture (std::int64_t frames) const
{
    auto copy = *this;
    // A negative frame count becomes 0, the same as not asking for a capture at all.
    copy.captureFrames = std::max<std::int64_t> (0, frames);
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withRecorder (std::shared_ptr<OutputRecorder> newRecorder) const
{
    auto copy = *this;
    copy.recorder = std::move (newRecorder);
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withChannels (int inputs, int outputs) const
{
    auto copy = *this;
    copy.inputChannels = std::max (0, inputs);
    copy.outputChannels = std::max (0, outputs);
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withSettledRate (double rateHz) const
{
    auto copy = *this;
    // Clamped to 0, which means the device runs at whatever rate is asked.
    copy.settledRateHz = std::max (0.0, rateHz);

    // Both ends of a cable run at its one rate, which is all it offers.
    if (kind == Kind::cablePair && rateHz > 0.0)
        copy.sampleRates = { rateHz };

    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withSettledBufferSize (int frames) const
{
    auto copy = *this;
    copy.settledBufferSize = std::max (0, frames);
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withDefaultBufferSize (int frames) const
{
    auto copy = *this;
    // Not clamped: a value of 0 or below reaches getDefaultBufferSize() unchanged.
    copy.defaultBufferSize = frames;
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withOpenError (const juce::String& error) const
{
    auto copy = *this;
    copy.openError = error;
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withStreamError (std::int64_t afterFrames, const juce::String& error) const
{
    auto copy = *this;
    // Below 0 means never, so clamping to 0 keeps a negative argument from turning the fault off.
    copy.streamErrorAfterFrames = std::max<std::int64_t> (0, afterFrames);
    copy.streamError = error;
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withStreamHalt (std::int64_t afterFrames) const
{
    auto copy = *this;
    // Clamped for the same reason as the stream error: a negative argument would otherwise mean
    // never.
    copy.streamHaltAfterFrames = std::max<std::int64_t> (0, afterFrames);
    return copy;
}

SimulatedDeviceConfig SimulatedDeviceConfig::withFailingBlocks (std::int64_t afterFrames) const
{
    auto copy = *this;
    // Clamped so that a negative argument cannot disable the failing blocks, since below 0 means
    // never.
    copy.failingBlocksAfterFrames = std::max<std::int64_t> (0, afterFrames);
    return copy;
}

} // namespace brindle
