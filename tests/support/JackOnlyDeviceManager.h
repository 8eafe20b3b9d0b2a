#pragma once

#include "platform/soundserver/JackDeviceType.h"
#include "platform/soundserver/JackFunctions.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace brindle::test
{

/** A device manager that offers only the JACK type, on a library's functions (a fake server's, or
    the JACK library the process loads). */
struct JackOnlyDeviceManager final : juce::AudioDeviceManager
{
    explicit JackOnlyDeviceManager (const JackFunctions& f) : functions (f) {}
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override { types.add (new JackDeviceType (functions)); }
    const JackFunctions& functions;
};

} // namespace brindle::test
