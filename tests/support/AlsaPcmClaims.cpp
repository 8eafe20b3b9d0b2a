/*
 * Replaces ALSA's snd_pcm_avail and snd_pcm_delay inside the test binary. Each forwards to the
 * next definition the dynamic linker finds. Where AlsaPcmClaims has a claim of 0 or more for the
 * PCM's direction, a playback's avail becomes its buffer less the claim, and a capture's delay
 * becomes the claim.
 */
#include "AlsaPcmClaims.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

using brindle::test::AlsaPcmClaims;

namespace
{
    template <typename Function>
    Function real (const char* name)
    {
        // RTLD_NEXT skips this object's own definition, so the wrapper reaches ALSA's function
        // instead of calling itself.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    long claimFor (snd_pcm_t* pcm)
    {
        return (snd_pcm_stream (pcm) == SND_PCM_STREAM_PLAYBACK ? AlsaPcmClaims::playbackHolds : AlsaPcmClaims::captureHolds).load();
    }
}

// What a playback holds is its buffer less what is available; what a capture holds is its delay.
extern "C" snd_pcm_sframes_t snd_pcm_avail (snd_pcm_t* pcm)
{
    static const auto own = real<snd_pcm_sframes_t (*) (snd_pcm_t*)> ("snd_pcm_avail");
    const auto available = own (pcm);
    const long claimed = claimFor (pcm);
    snd_pcm_uframes_t buffer = 0, period = 0;

    if (available < 0 || claimed < 0 || snd_pcm_stream (pcm) != SND_PCM_STREAM_PLAYBACK
        || snd_pcm_get_params (pcm, &buffer, &period) < 0)
        return available;

    // For example, a buffer of 1024 frames with a claim of 256 gives 768 available, so the caller
    // sees 256 frames still queued.
    return (snd_pcm_sframes_t) buffer - claimed;
}

extern "C" int snd_pcm_delay (snd_pcm_t* pcm, snd_pcm_sframes_t* delay)
{
    static const auto own = real<int (*) (snd_pcm_t*, snd_pcm_sframes_t*)> ("snd_pcm_delay");
    const int result = own (pcm, delay);

    if (const long claimed = claimFor (pcm); result == 0 && claimed >= 0 && snd_pcm_stream (pcm) == SND_PCM_STREAM_CAPTURE)
        *delay = claimed;

    return result;
}
