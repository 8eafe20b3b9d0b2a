#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace brindle
{

/** The device manager of a Linux desktop: the framework's types for this platform (ALSA, its
    devices on PulseAudio's plug-in wrapped: DesktopAlsaDeviceType) and our JACK type
    (JackDeviceType), through which the desktop's sound server is reached, with the sound
    server's path first when a server answers, so that a route naming no type opens on it.

    Before the types exist it picks the JACK library the framework will load: PipeWire's when
    PipeWire runs (JackLibrary). The types are made by createAudioDeviceTypes(), which the manager
    calls on its first scan.

    Threading: message thread, like any device manager. */
class DesktopDeviceManager : public juce::AudioDeviceManager
{
protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

} // namespace brindle
