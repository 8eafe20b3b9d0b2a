#include "DesktopAlsaDeviceType.h"

#include "AlsaPcmNames.h"
#include "PulseServerWatch.h"

namespace brindle
{

DesktopAlsaDeviceType::DesktopAlsaDeviceType (std::unique_ptr<juce::AudioIODeviceType> alsaType,
                                              ThroughPulseAudio throughPulse,
                                              PulseAlsaDevice::PresenceFactory presenceFactory)
    : juce::AudioIODeviceType (alsaType->getTypeName()),
      alsa (std::move (alsaType)),
      throughPulseAudio (std::move (throughPulse)),
      makePresence (std::move (presenceFactory))
{
}

void DesktopAlsaDeviceType::scanForDevices() { alsa->scanForDevices(); }
juce::StringArray DesktopAlsaDeviceType::getDeviceNames (bool wantInputNames) const { return alsa->getDeviceNames (wantInputNames); }
int DesktopAlsaDeviceType::getDefaultDeviceIndex (bool forInput) const { return alsa->getDefaultDeviceIndex (forInput); }
bool DesktopAlsaDeviceType::hasSeparateInputsAndOutputs() const { return alsa->hasSeparateInputsAndOutputs(); }

int DesktopAlsaDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* pulse = dynamic_cast<PulseAlsaDevice*> (device))
        device = pulse->getAlsaDevice();

    return device != nullptr ? alsa->getIndexOfDevice (device, asInput) : -1;
}

juce::AudioIODevice* DesktopAlsaDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    std::unique_ptr<juce::AudioIODevice> device (alsa->createDevice (outputDeviceName, inputDeviceName));

    if (device == nullptr || ! throughPulseAudio (outputDeviceName, inputDeviceName))
        return device.release();

    return new PulseAlsaDevice (std::move (device), makePresence);
}

bool DesktopAlsaDeviceType::goesThroughPulseAudio (const juce::String& outputName, const juce::String& inputName)
{
    return AlsaPcmNames::isPulseAudio (AlsaPcmNames::findPcm (outputName, false))
        || AlsaPcmNames::isPulseAudio (AlsaPcmNames::findPcm (inputName, true));
}

std::unique_ptr<SoundServerPresence> DesktopAlsaDeviceType::watchPulseAudio()
{
    return std::make_unique<PulseServerWatch>();
}

} // namespace brindle
