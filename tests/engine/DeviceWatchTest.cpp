// How long a device's blocks may pause before its watch calls it stopped: 0.6 s, or as long as its
// type says its blocks may pause where that is longer (PulseAudio holds a stream back for up to
// 2 s), and never less than the 5 s a device has for its first block. Checks come every 100 ms,
// as the router's do.
#include "engine/DeviceWatch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace brindle::test
{

namespace
{
    constexpr double rate = 48000;
    constexpr std::int64_t checkNs = 100'000'000;
    constexpr int blockFrames = 480;     // one block per check: real time

    /** Blocks for `runSeconds`, then none for `pauseSeconds`; what the watch said first, and
        when (in seconds after the pause began). */
    struct Pause
    {
        DeviceWatch::Sign sign = DeviceWatch::Sign::none;
        double at = -1;
    };

    Pause pauseAfter (double longestPause, double runSeconds, double pauseSeconds)
    {
        DeviceWatch watch;
        std::int64_t now = 0;
        watch.watch (DeviceWatch::End::output, rate, now, longestPause);

        for (double t = 0; t < runSeconds; t += 0.1)
        {
            watch.blockRan (DeviceWatch::End::output, blockFrames * 10);   // 4800 frames: 0.1 s
            now += checkNs;
            EXPECT_EQ (watch.check (DeviceWatch::End::output, now), DeviceWatch::Sign::none);
        }

        for (int checks = 1; checks * 0.1 < pauseSeconds + 1e-9; ++checks)
        {
            now += checkNs;
            if (const auto sign = watch.check (DeviceWatch::End::output, now); sign != DeviceWatch::Sign::none)
                return { sign, checks * 0.1 };
        }
        return {};
    }
}

TEST (DeviceWatch, APauseCountsAsAStopOnlyOnceItOutlastsTheDevicesLongestPause)
{
    struct Case { const char* what; double longestPause; double pause; bool stops; };
    const Case cases[] = {
        { "a device that says nothing, a short pause", 0.0, 0.5, false },
        { "a device that says nothing, 0.7 s", 0.0, 0.7, true },
        { "a shorter pause than the watch's own is no shorter limit", 0.1, 0.5, false },
        { "PulseAudio's plug-in, a 2-s block", 2.5, 2.4, false },
        { "PulseAudio's plug-in, past its longest pause", 2.5, 2.7, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto pause = pauseAfter (c.longestPause, 1.0, c.pause);
        EXPECT_EQ (pause.sign == DeviceWatch::Sign::blocksStopped, c.stops);

        if (c.stops)
        {
            const double limit = c.longestPause > DeviceWatch::quietLimitSeconds ? c.longestPause : DeviceWatch::quietLimitSeconds;
            EXPECT_NEAR (pause.at, limit, 0.1 + 1e-9) << "said at its limit, not before nor long after";
        }
    }
}

TEST (DeviceWatch, ALongestPauseBeyondTheFirstBlocksAllowanceExtendsItToo)
{
    // Before the first block the device has 5 s (a sink may have to wake up first), or its
    // longest pause where that is longer.
    EXPECT_EQ (pauseAfter (2.5, 0.0, 4.9).sign, DeviceWatch::Sign::none);
    EXPECT_EQ (pauseAfter (2.5, 0.0, 5.2).sign, DeviceWatch::Sign::blocksStopped);
    EXPECT_EQ (pauseAfter (7.0, 0.0, 6.5).sign, DeviceWatch::Sign::none);
    EXPECT_EQ (pauseAfter (7.0, 0.0, 7.2).sign, DeviceWatch::Sign::blocksStopped);
}

} // namespace brindle::test
