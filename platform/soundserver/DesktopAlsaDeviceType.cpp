/*
 * Passes scanning, names and defaults straight to the framework's ALSA type and decides per device
 * in createDevice(). Names that do not play through PulseAudio get the framework's own device.
 * Otherwise each named end is turned into its PCM; when every named end resolves, the device is an
 * AlsaPcmDevice on those PCMs, else the framework's, and either is wrapped in a PulseAlsaDevice.
 * getIndexOfDevice() undoes that wrapping in the same order, so the manager can find a device's
 * name again.
 */
#include "DesktopAlsaDeviceType.h"

#include "AlsaPcmDevice.h"
#include "AlsaPcmNames.h"
#include "PulseServerWatch.h"

namespace brindle
{

// The type takes the wrapped type's name, so it stands under "ALSA" wherever the framework's type
// stood.
DesktopAlsaDeviceType::DesktopAlsaDeviceType (std::unique_ptr<juce::AudioIODeviceType> alsaType,
                                              ThroughPulseAudio throughPulse,
                                              PulseAlsaDevice::PresenceFactory presenceFactory,
                                              PcmOf pcmOfName)
    : juce::AudioIODeviceType (alsaType->getTypeName()),
      alsa (std::move (alsaType)),
      throughPulseAudio (std::move (throughPulse)),
      makePresence (std::move (presenceFactory)),
      pcmOf (std::move (pcmOfName))
{
}

void DesktopAlsaDeviceType::scanForDevices() { alsa->scanForDevices(); }
juce::StringArray DesktopAlsaDeviceType::getDeviceNames (bool wantInputNames) const { return alsa->getDeviceNames (wantInputNames); }
int DesktopAlsaDeviceType::getDefaultDeviceIndex (bool forInput) const { return alsa->getDefaultDeviceIndex (forInput); }
bool DesktopAlsaDeviceType::hasSeparateInputsAndOutputs() const { return alsa->hasSeparateInputsAndOutputs(); }

int DesktopAlsaDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // A wrapped device is judged by the device inside it.
    if (auto* pulse = dynamic_cast<PulseAlsaDevice*> (device))
        device = pulse->getAlsaDevice();

    // The framework's type does not know this device, so its name is looked up in the list; -1
    // where the list no longer has it.
    if (auto* own = dynamic_cast<AlsaPcmDevice*> (device))
        return getDeviceNames (asInput).indexOf (asInput ? own->getInputName() : own->getOutputName());

    return device != nullptr ? alsa->getIndexOfDevice (device, asInput) : -1;
}

juce::AudioIODevice* DesktopAlsaDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (! throughPulseAudio (outputDeviceName, inputDeviceName))
        return alsa->createDevice (outputDeviceName, inputDeviceName);

    // An empty name asks pcmOf nothing and gives an empty PCM, which the check below counts as
    // resolved.
    const auto playbackPcm = outputDeviceName.isNotEmpty() ? pcmOf (outputDeviceName, false) : juce::String();
    const auto capturePcm = inputDeviceName.isNotEmpty() ? pcmOf (inputDeviceName, true) : juce::String();
    std::unique_ptr<juce::AudioIODevice> device;

    // Every end named is one the type lists: a device on those PCMs of its own. A name the type
    // lists not is left to the framework, which makes no device of it.
    if (playbackPcm.isNotEmpty() == outputDeviceName.isNotEmpty() && capturePcm.isNotEmpty() == inputDeviceName.isNotEmpty())
        device = std::make_unique<AlsaPcmDevice> (outputDeviceName, inputDeviceName, getTypeName(), playbackPcm, capturePcm);
    else
        device.reset (alsa->createDevice (outputDeviceName, inputDeviceName));

    // Null only where the framework made no device.
    return device != nullptr ? new PulseAlsaDevice (std::move (device), makePresence) : nullptr;
}

bool DesktopAlsaDeviceType::goesThroughPulseAudio (const juce::String& outputName, const juce::String& inputName)
{
    // Either end on the plug-in is enough to treat the whole device as going through PulseAudio.
    return AlsaPcmNames::isPulseAudio (AlsaPcmNames::findPcm (outputName, false))
        || AlsaPcmNames::isPulseAudio (AlsaPcmNames::findPcm (inputName, true));
}

std::unique_ptr<SoundServerPresence> DesktopAlsaDeviceType::watchPulseAudio()
{
    return std::make_unique<PulseServerWatch>();
}

} // namespace brindle
