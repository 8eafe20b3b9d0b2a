// A playback found empty, told by the time between two additions and what it said it held after
// the first: a gap longer than that is counted once, a shorter one, a playback that cannot say,
// one that plays at once, and one whose own xrun was counted never; a partial write is judged as
// a whole one is; the time it took the playback to say what it holds is no gap.
#include "platform/soundserver/PlaybackUnderrun.h"

#include <gtest/gtest.h>

#include <vector>

namespace brindle::test
{

namespace
{
    constexpr long block = 512;
    constexpr double rate = 48000.0;
    constexpr double blockSeconds = block / rate;
    constexpr long nineBlocks = 9 * block;     // what the route's playback holds at 512 frames, 96 ms

    /** A block added every block's time, a gap of `gapSeconds` before the addition `at`, the
        playback holding `held` after each. Returns the additions that found it empty. */
    std::vector<int> emptyAt (long held, int at, double gapSeconds, int additions = 200)
    {
        PlaybackUnderrun underrun;
        underrun.reset (rate);
        std::vector<int> found;
        double now = 10.0;

        for (int addition = 0; addition < additions; ++addition)
        {
            now += addition == at ? gapSeconds : blockSeconds;

            if (underrun.added (now, block, held, now + 0.0001))
                found.push_back (addition);
        }

        return found;
    }
}

TEST (PlaybackUnderrun, CountsAGapLongerThanWhatThePlaybackHeldOnce)
{
    struct Case { const char* what; long held; double gapSeconds; std::vector<int> found; };
    const Case cases[] = {
        { "steady additions", nineBlocks, blockSeconds, {} },
        { "a stall of 60 ms, the playback holding 96 ms", nineBlocks, 0.060, {} },
        { "a stop of 200 ms, the playback holding 96 ms", nineBlocks, 0.200, { 100 } },
        { "a stop of 200 ms, the playback holding 250 ms", 12000, 0.200, {} },
        { "the capture held back 2 s", nineBlocks, 2.0, { 100 } },
        { "a playback that cannot say what it holds", -1, 0.200, {} },
        { "a playback that plays at once (ALSA's null PCM)", 0, 0.200, {} },
        { "a playback that says it holds less than was just added", block - 1, 0.200, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (emptyAt (c.held, 100, c.gapSeconds), c.found) << c.what;
}

TEST (PlaybackUnderrun, JudgesEveryAdditionButTheFirstAfterAResetOrAnXrunOfItsOwn)
{
    PlaybackUnderrun underrun;
    underrun.reset (rate);
    EXPECT_FALSE (underrun.added (5.0, block, block, 5.0)) << "nothing added before: nothing had played";
    EXPECT_TRUE (underrun.added (5.5, block, nineBlocks, 5.5)) << "a block played out in 10.7 ms";

    // A process stopped while it waited for room: part of a block, then the rest 200 ms later.
    EXPECT_FALSE (underrun.added (5.51, 100, nineBlocks, 5.51));
    EXPECT_TRUE (underrun.added (5.71, block - 100, nineBlocks, 5.71)) << "the rest of the block found it empty";
    EXPECT_FALSE (underrun.added (5.72, block, nineBlocks, 5.72)) << "each gap once";

    // A playback that took 80 ms to say what it holds said so of the moment it answered.
    EXPECT_FALSE (underrun.added (5.73, block, nineBlocks, 5.81));
    EXPECT_FALSE (underrun.added (5.86, block, nineBlocks, 5.86)) << "50 ms after it answered, 130 ms after the write";

    // The playback reported an xrun of its own, which was counted as such.
    underrun.forget();
    EXPECT_FALSE (underrun.added (6.2, block, nineBlocks, 6.2)) << "the same gap judged again";
    EXPECT_TRUE (underrun.added (6.4, block, nineBlocks, 6.4)) << "and the next judged as before";

    underrun.reset (rate);
    EXPECT_FALSE (underrun.added (9.0, block, nineBlocks, 9.0)) << "a reset forgets the last addition";
}

} // namespace brindle::test
