#pragma once

#include <juce_core/juce_core.h>

namespace brindle
{

/** What the framework's ALSA type lists, told back to ALSA's own names: the PCM behind a device
    name it shows, and whether that PCM is PulseAudio's ALSA plug-in (the "pulse" device, and the
    default device wherever PulseAudio's configuration points it at the server). The type keeps
    its PCM names to itself; they are found here as it finds them: ALSA's hints for "pcm", a
    device named by the first lines of its description (joined by "; "), or by its PCM's name
    where it has none, and the two it adds when ALSA lists them not ("default", "pulse").

    Threading: message thread (ALSA's global configuration, which the framework's type also reads
    there). */
namespace AlsaPcmNames
{
    /** The PCM the ALSA type opens for `deviceName` as an input or an output; empty when it lists
        no such device. */
    juce::String findPcm (const juce::String& deviceName, bool asInput);

    /** Whether the PCM named `pcm` (with its arguments, as in "pulse:DEVICE") is PulseAudio's
        plug-in, directly or behind plugs that pass it on ("slave.pcm"). */
    bool isPulseAudio (const juce::String& pcm);
}

} // namespace brindle
