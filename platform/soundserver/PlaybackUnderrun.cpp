#include "PlaybackUnderrun.h"

namespace brindle
{

void PlaybackUnderrun::reset (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    lastAddedSeconds = 0.0;
    heldAfterAdding = -1;
}

bool PlaybackUnderrun::added (double nowSeconds, long frames, long heldFrames) noexcept
{
    const bool dry = heldAfterAdding >= 0 && (nowSeconds - lastAddedSeconds) * rate > (double) heldAfterAdding;
    lastAddedSeconds = nowSeconds;
    heldAfterAdding = frames > 0 && heldFrames >= frames ? heldFrames : -1;
    return dry;
}

} // namespace brindle
