#pragma once

#include "AlsaPcmNames.h"
#include "PulseAlsaDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace brindle
{

/** The framework's ALSA type as this program offers it: the same type, under the same name, with
    the same lists, whose devices are the framework's own, except where a device's PCM is
    PulseAudio's ALSA plug-in: that one is a device on the PCMs of its own (AlsaPcmDevice, which
    does not keep what a stall left in the capture) wrapped in a PulseAlsaDevice, which knows what
    this server does differently (pauses of up to 2 s, its going, a close that may never return).

    Threading: message thread, like every framework device type. */
class DesktopAlsaDeviceType final : public juce::AudioIODeviceType
{
public:
    /** Whether a device of these names (either may be empty) plays through PulseAudio. */
    using ThroughPulseAudio = std::function<bool (const juce::String& outputName, const juce::String& inputName)>;

    /** The ALSA PCM behind a device name the type lists, as an input or an output; empty for a
        name it lists not. */
    using PcmOf = std::function<juce::String (const juce::String& deviceName, bool asInput)>;

    /** `alsa` is the framework's ALSA type; the others are what tests replace. */
    explicit DesktopAlsaDeviceType (std::unique_ptr<juce::AudioIODeviceType> alsa,
                                    ThroughPulseAudio throughPulseAudio = goesThroughPulseAudio,
                                    PulseAlsaDevice::PresenceFactory makePresence = watchPulseAudio,
                                    PcmOf pcmOf = AlsaPcmNames::findPcm);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** By ALSA's own configuration (AlsaPcmNames): whether either named device's PCM is the plug-in. */
    static bool goesThroughPulseAudio (const juce::String& outputName, const juce::String& inputName);

    /** A watch of the PulseAudio server (PulseServerWatch). */
    static std::unique_ptr<SoundServerPresence> watchPulseAudio();

private:
    std::unique_ptr<juce::AudioIODeviceType> alsa;
    ThroughPulseAudio throughPulseAudio;
    PulseAlsaDevice::PresenceFactory makePresence;
    PcmOf pcmOf;
};

} // namespace brindle
