#include "AlsaPcmNames.h"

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

// The string a configuration node holds, or empty.
juce::String stringOf (snd_config_t* node, const char* key)
{
    snd_config_t* child = nullptr;
    const char* text = nullptr;

    if (snd_config_search (node, key, &child) < 0 || snd_config_get_string (child, &text) < 0 || text == nullptr)
        return {};

    return juce::String::fromUTF8 (text);
}

bool pcmIsPulseAudio (const juce::String& pcm, int depth);

// Whether a PCM's definition is the plug-in, or passes its audio on to one that is (a few plugs
// deep at most: a definition may name itself).
bool definesPulseAudio (snd_config_t* definition, int depth)
{
    if (stringOf (definition, "type") == "pulse")
        return true;

    snd_config_t* slave = nullptr;

    if (depth >= 4 || snd_config_search (definition, "slave.pcm", &slave) < 0)
        return false;

    if (snd_config_get_type (slave) == SND_CONFIG_TYPE_COMPOUND)
        return definesPulseAudio (slave, depth + 1);

    const char* name = nullptr;
    return snd_config_get_string (slave, &name) >= 0 && name != nullptr
        && pcmIsPulseAudio (juce::String::fromUTF8 (name), depth + 1);
}

bool pcmIsPulseAudio (const juce::String& pcm, int depth)
{
    if (pcm.isEmpty() || snd_config_update() < 0 || snd_config == nullptr)
        return false;

    snd_config_t* definition = nullptr;

    // The definition with its arguments and hooks worked out, as ALSA opens it: a copy of ours.
    if (snd_config_search_definition (snd_config, "pcm", pcm.toRawUTF8(), &definition) < 0)
        return false;

    const bool pulse = definesPulseAudio (definition, depth);
    snd_config_delete (definition);
    return pulse;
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
    return pcmIsPulseAudio (pcm, 0);
}

} // namespace brindle
