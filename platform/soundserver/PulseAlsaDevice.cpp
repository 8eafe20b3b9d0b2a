/*
 * Wraps a framework ALSA device and forwards most calls to it. Buffer sizes are clamped into the
 * range smallestBufferSize to largestBufferSize. A presence watcher is kept from the start of each
 * open until its close, which lets a failed open or a stop be put down to a missing sound server.
 * Closing goes through DeviceCloser, with a patience chosen by whether the server went. A null
 * wrapped device makes every query return an empty value, or closeAbandoned.
 */
#include "PulseAlsaDevice.h"

#include "DeviceCloser.h"

#include <algorithm>

namespace brindle
{

// The base takes the name and type from alsaDevice before the member takes it over, so alsaDevice
// must not be null.
PulseAlsaDevice::PulseAlsaDevice (std::unique_ptr<juce::AudioIODevice> alsaDevice, PresenceFactory presenceFactory)
    : juce::AudioIODevice (alsaDevice->getName(), alsaDevice->getTypeName()),
      alsa (std::move (alsaDevice)),
      makePresence (std::move (presenceFactory))
{
}

PulseAlsaDevice::~PulseAlsaDevice()
{
    // Closing here lets an open stream go through DeviceCloser's timed close.
    close();
}

juce::StringArray PulseAlsaDevice::getOutputChannelNames() { return alsa != nullptr ? alsa->getOutputChannelNames() : juce::StringArray(); }
juce::StringArray PulseAlsaDevice::getInputChannelNames() { return alsa != nullptr ? alsa->getInputChannelNames() : juce::StringArray(); }
juce::Array<double> PulseAlsaDevice::getAvailableSampleRates() { return alsa != nullptr ? alsa->getAvailableSampleRates() : juce::Array<double>(); }
// Sizes outside the clamp range are dropped; when none remain, the smallest allowed size is
// offered alone, so the list is never empty.
juce::Array<int> PulseAlsaDevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;

    if (alsa != nullptr)
        for (const auto size : alsa->getAvailableBufferSizes())
            if (size >= smallestBufferSize && size <= largestBufferSize)
                sizes.add (size);

    if (sizes.isEmpty())
        sizes.add (smallestBufferSize);

    return sizes;
}

int PulseAlsaDevice::getDefaultBufferSize()
{
    // A null device gives 0, which the clamp raises to smallestBufferSize.
    return std::clamp (alsa != nullptr ? alsa->getDefaultBufferSize() : 0, smallestBufferSize, largestBufferSize);
}

juce::String PulseAlsaDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double sampleRate, int bufferSizeSamples)
{
    // Closing first also drops the previous watcher before a new one is made.
    close();

    // Once the wrapped device is gone, the device cannot open again.
    if (alsa == nullptr)
        return closeAbandoned;

    // Watched from before the streams exist, so that a server that goes while they open is seen.
    presence = makePresence != nullptr ? makePresence() : nullptr;
    // The requested buffer size is clamped, like the sizes the device offers.
    const auto error = alsa->open (inputChannels, outputChannels, sampleRate, std::clamp (bufferSizeSamples, smallestBufferSize, largestBufferSize));

    if (error.isEmpty())
        return {};

    // ALSA's word for a plug-in that found no server is "Connection refused": the reason is told.
    const bool noServer = presence != nullptr && ! presence->reachedServer();
    // A failed open keeps no watcher.
    presence.reset();
    return noServer ? "Could not open " + getName() + ": no sound server answers." : error;
}

void PulseAlsaDevice::close()
{
    // When nothing is open, only the watcher is dropped; nothing is stopped or closed.
    if (alsa == nullptr || ! alsa->isOpen())
    {
        presence.reset();
        return;
    }

    // Callbacks stop before the timed close begins.
    alsa->stop();
    // Read before the close, while the watcher still exists.
    const auto patience = serverWent() ? closeAfterServerWentMs : closePatienceMs;

    DeviceCloser::closeWithin (alsa, patience);

    // The watcher is dropped only after the close, so serverWent() above could still ask it.
    presence.reset();
}

bool PulseAlsaDevice::isOpen() { return alsa != nullptr && alsa->isOpen(); }
void PulseAlsaDevice::start (juce::AudioIODeviceCallback* callback) { if (alsa != nullptr) alsa->start (callback); }
void PulseAlsaDevice::stop() { if (alsa != nullptr) alsa->stop(); }
bool PulseAlsaDevice::isPlaying() { return alsa != nullptr && alsa->isPlaying(); }
juce::String PulseAlsaDevice::getLastError() { return alsa != nullptr ? alsa->getLastError() : juce::String (closeAbandoned); }

int PulseAlsaDevice::getCurrentBufferSizeSamples() { return alsa != nullptr ? alsa->getCurrentBufferSizeSamples() : 0; }
double PulseAlsaDevice::getCurrentSampleRate() { return alsa != nullptr ? alsa->getCurrentSampleRate() : 0.0; }
int PulseAlsaDevice::getCurrentBitDepth() { return alsa != nullptr ? alsa->getCurrentBitDepth() : 0; }
juce::BigInteger PulseAlsaDevice::getActiveOutputChannels() const { return alsa != nullptr ? alsa->getActiveOutputChannels() : juce::BigInteger(); }
juce::BigInteger PulseAlsaDevice::getActiveInputChannels() const { return alsa != nullptr ? alsa->getActiveInputChannels() : juce::BigInteger(); }
int PulseAlsaDevice::getOutputLatencyInSamples() { return alsa != nullptr ? alsa->getOutputLatencyInSamples() : 0; }
int PulseAlsaDevice::getInputLatencyInSamples() { return alsa != nullptr ? alsa->getInputLatencyInSamples() : 0; }
int PulseAlsaDevice::getXRunCount() const noexcept { return alsa != nullptr ? alsa->getXRunCount() : 0; }

juce::String PulseAlsaDevice::whyStopped()
{
    // Empty unless the device is open and its watcher saw the server go.
    return isOpen() && serverWent() ? "The sound server stopped." : juce::String();
}

bool PulseAlsaDevice::serverWent()
{
    // False whenever no watcher exists, as before an open or after a close.
    return presence != nullptr && presence->serverWent();
}

} // namespace brindle
