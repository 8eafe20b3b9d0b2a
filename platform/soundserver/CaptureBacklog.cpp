#include "CaptureBacklog.h"

#include <algorithm>

namespace brindle
{

void CaptureBacklog::reset (int blockFrames, long spanFrames) noexcept
{
    block = std::max (1, blockFrames);
    sliceFrames = std::max<long> (block, spanFrames / slices);
    framesInSlice = 0;
    leastInSlice = unknown;
    leastOfSlice.fill (unknown);
    next = 0;
}

long CaptureBacklog::afterRead (long held) noexcept
{
    // A read that could not tell leaves its slice unknown, and no span with it drops anything.
    if (framesInSlice == 0)
        leastInSlice = held;
    else if (leastInSlice >= 0)
        leastInSlice = held < 0 ? unknown : std::min (leastInSlice, held);

    framesInSlice += block;

    if (framesInSlice < sliceFrames)
        return 0;

    leastOfSlice[(size_t) next] = leastInSlice;
    next = (next + 1) % slices;
    framesInSlice = 0;

    long least = leastOfSlice[0];

    for (const auto slice : leastOfSlice)
        least = slice < 0 || least < 0 ? unknown : std::min (least, slice);

    if (least <= 2L * block)
        return 0;

    // One block stays held at the emptiest; the slices seen hold that much less from now on.
    const long excess = least - block;

    for (auto& slice : leastOfSlice)
        slice -= excess;

    return excess;
}

} // namespace brindle
