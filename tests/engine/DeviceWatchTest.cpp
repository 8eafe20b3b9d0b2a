// How long a device's blocks may pause before its watch calls it stopped: 0.6 s, or as long as its
// type says its blocks may pause where that is longer (PulseAudio holds a stream back for up to
// 2 s), and never less than the 5 s a device has for its first block. Checks come every 100 ms,
// as the router's do.
#include "engine/DeviceWatch.h"

#include <gtest/gtest.h>

#include <cmath>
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


namespace
{
    /** Blocks for `runSeconds`, none for `pauseSeconds`, again and again for `totalSeconds` (the
        checks `gapSeconds` apart, the blocks of a gap brought at its end); what the watch said
        first, and when. */
    Pause onAndOff (double longestPause, double runSeconds, double pauseSeconds, double totalSeconds,
                    double gapSeconds = 0.1, bool inRealTime = true)
    {
        DeviceWatch watch;
        std::int64_t now = 0;
        watch.watch (DeviceWatch::End::output, rate, now, longestPause);
        const double cycle = runSeconds + pauseSeconds;

        for (double t = gapSeconds; t < totalSeconds + 1e-9; t += gapSeconds)
        {
            const double intoCycle = std::fmod (t - 1e-9, cycle);

            if (intoCycle < runSeconds)
                watch.blockRan (DeviceWatch::End::output, (int) (gapSeconds * rate));

            now += (std::int64_t) (gapSeconds * 1e9);

            if (const auto sign = watch.check (DeviceWatch::End::output, now, inRealTime); sign != DeviceWatch::Sign::none)
                return { sign, t };
        }
        return {};
    }
}

TEST (DeviceWatch, ADeviceAllowedLongPausesThatPlaysOnlyNowAndThenIsStarved)
{
    struct Case { const char* what; double longestPause, run, pause, gap; bool inRealTime; bool starved; };
    const Case cases[] = {
        { "PulseAudio holding the route back at every turn: 1.9 s of 2.2", 2.5, 0.3, 1.9, 0.1, true, true },
        { "PulseAudio pausing 1 s of every 3", 2.5, 2.0, 1.0, 0.1, true, false },
        { "a device that says nothing, pausing 0.5 s of every 0.6: left to its own limit", 0.0, 0.1, 0.5, 0.1, true, false },
        { "not in real time", 2.5, 0.3, 1.9, 0.1, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto said = onAndOff (c.longestPause, c.run, c.pause, 60.0, c.gap, c.inRealTime);

        if (! c.starved)
        {
            EXPECT_EQ (said.sign, DeviceWatch::Sign::none) << "at " << said.at << " s";
            continue;
        }

        EXPECT_EQ (said.sign, DeviceWatch::Sign::blocksStarved);
        const double span = DeviceWatch::starvedSpanPauses * c.longestPause;
        EXPECT_GE (said.at, span - 1e-6) << "judged over a span of its longest pauses";
        EXPECT_LE (said.at, 1.5 * span + c.run + c.pause) << "and not long after";
    }

    // One 2-s pause in a steady run (a stream that joins a sink the server rendered ahead).
    EXPECT_EQ (onAndOff (2.5, 20.0, 2.0, 60.0).sign, DeviceWatch::Sign::none);

    // The whole process stopped for 2 s at a time, the device with it (0.3 s of blocks a check):
    // a stall of the machine, not the device's, counts as one short gap.
    DeviceWatch watch;
    std::int64_t now = 0;
    watch.watch (DeviceWatch::End::output, rate, now, 2.5);

    for (int check = 0; check < 60; ++check)
    {
        watch.blockRan (DeviceWatch::End::output, (int) (0.3 * rate));
        now += 2'000'000'000;
        ASSERT_EQ (watch.check (DeviceWatch::End::output, now), DeviceWatch::Sign::none) << "check " << check;
    }
}

} // namespace brindle::test
