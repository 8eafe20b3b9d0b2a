#pragma once

#include <juce_core/juce_core.h>

struct _snd_config;
struct _snd_pcm;

namespace brindle
{

/** ALSA's configuration with a PCM's definition changed so that every PulseAudio plug-in in it
    (the PCM itself, or the one behind the plugs in front of it) keeps its stream through an
    underrun.

    By default the plug-in answers an underrun of its playback by making a new stream, and a
    new stream joins its sink where the server has got to: on a sink the server renders ahead (a
    null sink, or any sink whose clients ask for no latency, up to 2 s) it then waits until the
    server has caught up, and so does every write meanwhile. A route that underran once (a stall
    of the machine) so fell silent for up to 2 s, the capture meanwhile building up as much to
    drop; on a machine that stalls every few hundred ms it underran again as soon as it played,
    and the speakers stayed nearly silent. With "handle_underrun" off the stream stays: the
    server plays what comes next as soon as it comes.

    Threading: message thread (ALSA's global configuration, read as the framework's ALSA type
    reads it). */
namespace PulsePcmConfiguration
{
    /** The name the changed definition goes by in the configuration below. */
    inline constexpr const char* routeName = "brindle_route";

    /** A copy of ALSA's configuration in which routeName is the definition of `pcm` (with its
        arguments, as in "pulse:DEVICE"), every PulseAudio plug-in in it with "handle_underrun"
        off; null where `pcm` is unknown or passes nothing to PulseAudio. The caller deletes it
        (snd_config_delete). */
    _snd_config* keepingStreamsThroughUnderruns (const juce::String& pcm);

    /** Opens `name` as snd_pcm_open does (in `mode`), but its PulseAudio plug-ins, if any, keep
        their streams through an underrun. Returns ALSA's error code (0 when it opened). */
    int open (_snd_pcm*& pcm, const juce::String& name, bool forCapture, int mode = 0);
}

} // namespace brindle
