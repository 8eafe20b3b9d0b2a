/*
 * Builds a private copy of ALSA's global configuration in which a PCM's definition is rewritten so
 * that each PulseAudio plug-in reached through it has handle_underrun set to 0, and opens the PCM
 * from that copy. keepingStreamsThroughUnderruns copies the configuration, finds the definition
 * and lets keepStreams walk its chain of slaves. A pulse definition gets the setting, a compound
 * slave is walked where it stands, and a slave named by a string is looked up and put in place of
 * its name. The result is added under routeName, and open falls back to a plain snd_pcm_open when
 * no copy can be made.
 */
#include "PulsePcmConfiguration.h"

#include <alsa/asoundlib.h>

namespace brindle
{
namespace
{
// The type check comes before the depth check, so a pulse plug-in is still changed at depth 4,
// while any other type there ends the walk with false and no copy is used.
constexpr int deepestPlug = 4;   // a definition may name itself

juce::String typeOf (snd_config_t* definition)
{
    snd_config_t* type = nullptr;
    const char* text = nullptr;

    // Empty for a definition without a string type, which keepStreams then treats as a plug to
    // look behind.
    if (snd_config_search (definition, "type", &type) < 0 || snd_config_get_string (type, &text) < 0 || text == nullptr)
        return {};

    return juce::String::fromUTF8 (text);
}

bool keepStreams (snd_config_t* root, snd_config_t* definition, int depth);

// A slave named by a string is worked out in place, so the changed definition holds it whole.
bool keepStreamsOfNamedSlave (snd_config_t* root, snd_config_t* slaveNode, snd_config_t* slavePcm, int depth)
{
    const char* name = nullptr;
    snd_config_t* slaveDefinition = nullptr;

    if (snd_config_get_string (slavePcm, &name) < 0 || name == nullptr
        || snd_config_search_definition (root, "pcm", name, &slaveDefinition) < 0)
        return false;

    // The looked-up definition is a separate node: it is worked out, renamed "pcm" and put in
    // place of the string, so the slave node holds it inline, and it is deleted on any failure
    // because nothing owns it yet.
    if (! keepStreams (root, slaveDefinition, depth + 1)
        || snd_config_set_id (slaveDefinition, "pcm") < 0
        || snd_config_delete (slavePcm) < 0
        || snd_config_add (slaveNode, slaveDefinition) < 0)
    {
        snd_config_delete (slaveDefinition);
        return false;
    }

    return true;
}

bool keepStreams (snd_config_t* root, snd_config_t* definition, int depth)
{
    if (typeOf (definition) == "pulse")
    {
        snd_config_t* setting = nullptr;

        // Any existing setting is removed first, so the added node is the only one of that name.
        if (snd_config_search (definition, "handle_underrun", &setting) >= 0)
            snd_config_delete (setting);

        if (snd_config_imake_integer (&setting, "handle_underrun", 0) < 0)
            return false;

        if (snd_config_add (definition, setting) < 0)
        {
            snd_config_delete (setting);
            return false;
        }

        return true;
    }

    snd_config_t* slaveNode = nullptr;
    snd_config_t* slavePcm = nullptr;

    if (depth >= deepestPlug || snd_config_search (definition, "slave", &slaveNode) < 0
        || snd_config_get_type (slaveNode) != SND_CONFIG_TYPE_COMPOUND
        || snd_config_search (slaveNode, "pcm", &slavePcm) < 0)
        return false;

    if (snd_config_get_type (slavePcm) == SND_CONFIG_TYPE_COMPOUND)
        return keepStreams (root, slavePcm, depth + 1);

    return keepStreamsOfNamedSlave (root, slaveNode, slavePcm, depth);
}
} // namespace

snd_config_t* PulsePcmConfiguration::keepingStreamsThroughUnderruns (const juce::String& pcm)
{
    // snd_config_update loads or refreshes the global snd_config before it is copied; an empty
    // name gives null, and open then uses the name unchanged.
    if (pcm.isEmpty() || snd_config_update() < 0 || snd_config == nullptr)
        return nullptr;

    snd_config_t* root = nullptr;
    snd_config_t* definition = nullptr;
    snd_config_t* pcms = nullptr;

    if (snd_config_copy (&root, snd_config) < 0)
        return nullptr;

    if (snd_config_search_definition (root, "pcm", pcm.toRawUTF8(), &definition) < 0)
    {
        snd_config_delete (root);
        return nullptr;
    }

    // The definition, renamed routeName, is added under the copy's pcm compound so
    // snd_pcm_open_lconf finds it by that name; until it is added it is deleted on its own.
    if (! keepStreams (root, definition, 0)
        || snd_config_set_id (definition, routeName) < 0
        || snd_config_search (root, "pcm", &pcms) < 0
        || snd_config_add (pcms, definition) < 0)
    {
        snd_config_delete (definition);
        snd_config_delete (root);
        return nullptr;
    }

    return root;
}

int PulsePcmConfiguration::open (snd_pcm_t*& pcm, const juce::String& name, bool forCapture, int mode)
{
    const auto stream = forCapture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    auto* configuration = keepingStreamsThroughUnderruns (name);

    // No copy, whether the PCM reaches no PulseAudio plug-in or any step failed: the name opens as
    // snd_pcm_open opens it.
    if (configuration == nullptr)
        return snd_pcm_open (&pcm, name.toRawUTF8(), stream, mode);

    // The PCM takes what it needs of the configuration while it opens.
    const int error = snd_pcm_open_lconf (&pcm, routeName, stream, mode, configuration);
    snd_config_delete (configuration);
    return error;
}

} // namespace brindle
