#include "AlsaPcmNames.h"

#include "PulsePcmConfiguration.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace brindle
{
namespace
{
juce::String hint (const void* entry, const char* field)
{
    char* text = snd_device_name_get_hint (entry, field);
    auto value = juce::String::fromUTF8 (text);
    std::free (text);
    return value;
}

// PCMs the ALSA type leaves out of its list, as it does.
bool leftOut (const juce::String& pcm)
{
    return pcm.isEmpty() || pcm.startsWith ("default:") || pcm.startsWith ("sysdefault:") || pcm.startsWith ("plughw:") || pcm == "null";
}

bool listedAs (const juce::String& pcm, const juce::String& ioid, bool asInput)
{
    if (asInput)
        return ioid != "Output" && ! pcm.startsWith ("dmix");

    return ioid != "Input" && ! pcm.startsWith ("dsnoop");
}
} // namespace

juce::String AlsaPcmNames::findPcm (const juce::String& deviceName, bool asInput)
{
    if (deviceName.isEmpty())
        return {};

    void** hints = nullptr;
    juce::String found;

    if (snd_device_name_hint (-1, "pcm", &hints) == 0 && hints != nullptr)
    {
        for (auto** entry = hints; *entry != nullptr && found.isEmpty(); ++entry)
        {
            const auto pcm = hint (*entry, "NAME");

            if (leftOut (pcm) || ! listedAs (pcm, hint (*entry, "IOID"), asInput))
                continue;

            auto name = hint (*entry, "DESC").replace ("\n", "; ");

            if ((name.isNotEmpty() ? name : pcm) == deviceName)
                found = pcm;
        }

        snd_device_name_free_hint (hints);
    }

    if (found.isNotEmpty())
        return found;

    // The type's names for the two devices it adds when ALSA does not list them.
    if (deviceName == (asInput ? "Default ALSA Input" : "Default ALSA Output"))
        return "default";

    if (deviceName == (asInput ? "Pulseaudio input" : "Pulseaudio output"))
        return "pulse";

    return {};
}

bool AlsaPcmNames::isPulseAudio (const juce::String& pcm)
{
    // The plug-in is found where its underrun restart could be turned off.
    auto* configuration = PulsePcmConfiguration::keepingStreamsThroughUnderruns (pcm);

    if (configuration == nullptr)
        return false;

    snd_config_delete (configuration);
    return true;
}

} // namespace brindle
