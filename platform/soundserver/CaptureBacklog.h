#pragma once

#include <array>

namespace brindle
{

/** What a capture holds for good, beyond what the next block needs: the least it held after a
    read over the last few seconds, when that least is more than two blocks.

    A capture through a sound server fills in bursts (a sink the server renders ahead hands its
    monitor a whole render at once, up to 2 s), so what it holds after one read says little: the
    reads drain a burst before the next arrives. What a stall of the reading thread leaves is
    different: the capture went on meanwhile, and one device that reads a block and writes a
    block never catches up, so from then on it holds the stall's length at its emptiest too, as a
    path that much longer. The least over a span longer than the longest burst is that; what it
    held there beyond one block may be dropped without waiting on the capture. The span is kept
    as slices, looked at after each: a backlog is dropped a span after it formed.

    Threading: reset() while no device runs; afterRead() on the device's thread only. No lock,
    no allocation. */
class CaptureBacklog
{
public:
    static constexpr int slices = 6;

    /** Forgets what was seen: reads of `blockFrames` frames, looked at over `spanFrames`. */
    void reset (int blockFrames, long spanFrames) noexcept;

    /** After a read, `held` frames waiting in the capture (negative: not known). Returns the
        frames to drop now, 0 but after a slice that ends a span in which the capture held more
        than two blocks throughout. */
    long afterRead (long held) noexcept;

private:
    static constexpr long unknown = -1;

    int block = 256;
    long sliceFrames = 8000;
    long framesInSlice = 0;
    long leastInSlice = unknown;
    std::array<long, slices> leastOfSlice {};   // unknown where not yet seen
    int next = 0;
};

} // namespace brindle
