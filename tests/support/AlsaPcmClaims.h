#pragma once

#include <atomic>

namespace brindle::test
{

/** What ALSA's PCMs say they hold, as a test wants it: this binary's snd_pcm_avail and
    snd_pcm_delay answer with these where they are set (0 or more frames), and pass the PCM's own
    answer on where not. ALSA's null PCM, which takes and gives any frames at once, then stands in
    for a playback that still holds what it was given, or a capture that keeps a backlog. */
struct AlsaPcmClaims
{
    static inline std::atomic<long> playbackHolds { -1 };
    static inline std::atomic<long> captureHolds { -1 };

    /** Sets them for a test's scope, and lets go at its end. */
    struct Scope
    {
        Scope (long playback, long capture) { playbackHolds = playback; captureHolds = capture; }
        ~Scope() { playbackHolds = -1; captureHolds = -1; }
    };
};

} // namespace brindle::test
