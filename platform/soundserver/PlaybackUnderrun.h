#pragma once

namespace brindle
{

/** Whether a playback ran dry before frames were added to it, told by time: what the playback
    said it held at the last addition plays out in that many frames' time, and frames added later
    than that found it empty. The sound server heard a gap there.

    It is for a playback that no longer says so itself (PulseAudio's ALSA plug-in with its
    underrun restart off reports none). Every addition is judged, a partial write's too: a
    process stopped while it waited for room in a full playback finds it empty all the same. It
    counts a gap only where it is sure of it. What the playback says it holds is at least what it
    holds (the server tells what it took in steps), and it is timed when the playback had said
    so, an addition when it was begun: a gap just longer than what the playback truly held may go
    uncounted, never the other way round. A playback that says it holds less than what was just
    added to it plays at once (ALSA's null PCM) and is never judged.

    Threading: the device's thread only, or while no device runs. No lock, no allocation. */
class PlaybackUnderrun
{
public:
    /** Forgets what was seen, at `sampleRate`: the next addition is not judged. */
    void reset (double sampleRate) noexcept;

    /** Forgets the last addition (after an xrun the playback reported and recovered itself, which
        counts that gap): the next addition is not judged. */
    void forget() noexcept { heldAfterAdding = -1; }

    /** `frames` were added by a write begun at `addedSeconds` (a steady clock), and the playback
        said at `heldSeconds` that it holds `heldFrames` since (negative: not known). Returns true
        where it had run dry before. */
    bool added (double addedSeconds, long frames, long heldFrames, double heldSeconds) noexcept;

private:
    double rate = 48000.0;
    double heldSecondsThen = 0.0;
    long heldAfterAdding = -1;     // negative: nothing to judge by
};

} // namespace brindle
