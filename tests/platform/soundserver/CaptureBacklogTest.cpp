// What a capture holds for good, told from what it holds after each read: bursts it drains are
// no backlog, a floor it never drains below is, and is dropped once, leaving one block.
#include "platform/soundserver/CaptureBacklog.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace brindle::test
{

namespace
{
    constexpr int block = 512;
    constexpr long span = 48000 * 3;
    constexpr long reads = 2 * span / block;     // two spans

    /** Every drop over `reads` reads, the capture holding `held (read)` after each (less what
        was dropped before). */
    std::vector<long> dropsOver (const std::function<long (long)>& held)
    {
        CaptureBacklog backlog;
        backlog.reset (block, span);
        std::vector<long> drops;
        long dropped = 0;

        for (long read = 0; read < reads; ++read)
        {
            const long now = held (read);
            const long drop = backlog.afterRead (now < 0 ? now : now - dropped);

            if (drop > 0)
            {
                drops.push_back (drop);
                dropped += drop;
            }
        }

        return drops;
    }
}

TEST (CaptureBacklog, DropsWhatTheCaptureNeverDrainsAndNothingElse)
{
    struct Case { const char* what; std::function<long (long)> held; std::vector<long> drops; };
    const long burst = 96000;     // 2 s, handed over at once every 2 s
    const long readsPerBurst = burst / block;
    const Case cases[] = {
        { "drained every read", [] (long) { return 0L; }, {} },
        { "two blocks at the emptiest", [] (long read) { return 2L * block + read % 3 * block; }, {} },
        { "bursts of 2 s, drained before the next", [=] (long read) { return burst - read % readsPerBurst * block; }, {} },
        { "a stall's 3000 frames kept throughout", [] (long read) { return 3000L + read % 2 * block; }, { 3000 - block } },
        { "unknown now and then", [] (long read) { return read % 100 == 0 ? -1L : 5000L; }, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dropsOver (c.held), c.drops) << c.what;
}

TEST (CaptureBacklog, DropsABacklogThatFormsLaterOnceItHasHeldForASpan)
{
    // Nothing held for the first 40 % of the reads, then 4000 frames more for good.
    const auto drops = dropsOver ([] (long read) { return read < reads * 2 / 5 ? 0L : 4000L; });
    ASSERT_EQ (drops.size(), 1u);
    EXPECT_EQ (drops[0], 4000 - block);
}

} // namespace brindle::test
