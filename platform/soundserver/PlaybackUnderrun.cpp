/*
 * Judges each addition against what the previous one left held, by elapsed time.
 */
#include "PlaybackUnderrun.h"

namespace brindle
{

void PlaybackUnderrun::reset (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    heldSecondsThen = 0.0;
    heldAfterAdding = -1;
}

bool PlaybackUnderrun::added (double addedSeconds, long frames, long heldFrames, double heldSeconds) noexcept
{
    // At 48000 Hz with 4800 frames held, an addition begun 0.11 s later is dry (5280 > 4800).
    const bool dry = heldAfterAdding >= 0 && (addedSeconds - heldSecondsThen) * rate > (double) heldAfterAdding;
    heldSecondsThen = heldSeconds;
    heldAfterAdding = frames > 0 && heldFrames >= frames ? heldFrames : -1;
    return dry;
}

} // namespace brindle
