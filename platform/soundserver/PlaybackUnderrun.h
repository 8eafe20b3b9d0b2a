#pragma once

namespace brindle
{

/** Whether a playback ran dry before frames were added to it, told by the time since the frames
    added before: what the playback held then plays out in that many frames' time, and frames
    added later than that find it empty. The sound server heard a gap there.

    It is for a playback that no longer says so itself (PulseAudio's ALSA plug-in with its
    underrun restart off reports none). Every addition is judged, a partial write's too: a
    process stopped while it waited for room in a full playback finds it empty all the same. It
    counts a gap only where it is sure of it: what the playback says it holds is at most what it
    truly holds (the server tells what it took in steps), so a gap just longer than that may go
    uncounted, never the other way round. A playback that says it holds less than what was just
    added to it plays at once (ALSA's null PCM) and is never judged.

    Threading: reset() while no device runs; added() on the device's thread only. No lock, no
    allocation. */
class PlaybackUnderrun
{
public:
    /** Forgets what was seen, at `sampleRate`: the next addition is not judged. */
    void reset (double sampleRate) noexcept;

    /** `frames` were added at `nowSeconds` (a steady clock), and the playback holds `heldFrames`
        since (negative: not known). Returns true where it had run dry before. */
    bool added (double nowSeconds, long frames, long heldFrames) noexcept;

private:
    double rate = 48000.0;
    double lastAddedSeconds = 0.0;
    long heldAfterAdding = -1;     // negative: nothing to judge by
};

} // namespace brindle
