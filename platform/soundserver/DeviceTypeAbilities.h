#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace brindle
{

/** What a device type (audio back end) can do beyond the framework's common interface, known
    here so that the device lists and the router ask a question instead of testing type names:
    - whether any of its inputs and any of its outputs can run as one device on one callback,
      their ends driven by one clock (a sound server's graph: JACK);
    - which of its inputs are a sink's monitor, delivering what is played into that sink (the
      desktop sound server's "Monitor of …" sources, a JACK client's "monitor_" ports).

    Threading: message thread (finding monitors may ask the sound server). */
struct DeviceTypeAbilities
{
    /** True when the type opens any input with any output as one device on one callback. */
    static bool carriesBothEndsInOneDevice (const juce::AudioIODeviceType& type);

    /** The entries of `inputNames` (the type's inputs) that are a sink's monitor, in their order. */
    static juce::StringArray findMonitorInputs (const juce::AudioIODeviceType& type, const juce::StringArray& inputNames);

    /** True for the names PulseAudio and PipeWire give a sink's monitor source. */
    static bool isMonitorSourceName (const juce::String& name);
};

} // namespace brindle
