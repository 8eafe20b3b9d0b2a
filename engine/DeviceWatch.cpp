/*
 * Compares frame counts from the device threads with the time that passes on the device's clock,
 * per end, at each message-thread check. watch() must come first for an end: it resets that end's
 * state and takes the current count as its baseline. check() tests in a fixed order: a reported
 * error, then blocks stopped, then starvation, then racing.
 */
#include "DeviceWatch.h"

#include <algorithm>

namespace brindle
{
namespace
{
constexpr std::int64_t nanoseconds (double seconds)
{
    return (std::int64_t) (seconds * 1e9);
}
} // namespace

void DeviceWatch::watch (End end, double rate, std::int64_t nowNs, double longestPause)
{
    auto& s = state (end);
    s = State {};
    s.watched = true;
    // A rate of at least 1 keeps the frame limits derived from it above zero.
    s.rate = std::max (rate, 1.0);
    s.quietLimit = std::max (quietLimitSeconds, longestPause);
    s.lastCheckNs = nowNs;
    // Frames counted before watching began are not taken as new blocks.
    s.lastFrames = counters (end).frames.load();
    counters (end).error.store (false);
}

void DeviceWatch::forget()
{
    for (auto& s : states)
        s = State {};
}

DeviceWatch::Sign DeviceWatch::check (End end, std::int64_t nowNs, bool inRealTime)
{
    auto& s = state (end);

    if (! s.watched)
        return Sign::none;

    if (counters (end).error.load())
        return Sign::reportedError;

    // A clock reading earlier than the last check counts as no time.
    const auto elapsedNs = std::max<std::int64_t> (0, nowNs - s.lastCheckNs);
    const auto frames = counters (end).frames.load();
    const auto newFrames = frames - s.lastFrames;
    s.lastCheckNs = nowNs;
    s.lastFrames = frames;

    // Each gap counts for at most 0.25 s: a 3 s suspend adds only 0.25 s of quiet.
    if (newFrames == 0)
        s.quietNs += std::min (elapsedNs, nanoseconds (checkGapLimitSeconds));
    else
        s.quietNs = 0;

    s.sawBlock = s.sawBlock || newFrames > 0;

    // Before the first block the limit is at least 5 s.
    if (s.quietNs >= nanoseconds (s.sawBlock ? s.quietLimit : std::max (s.quietLimit, firstBlockLimitSeconds)))
        return Sign::blocksStopped;

    if (! inRealTime)
    {
        // Pace and starvation state is cleared, so a freewheeling stretch leaves no debt or
        // surplus behind.
        s.framesAhead = 0.0;
        s.spanFrames = s.spanBlockFrames = 0.0;
        return Sign::none;
    }

    if (starved (s, std::min (elapsedNs, nanoseconds (checkGapLimitSeconds)), newFrames))
        return Sign::blocksStarved;

    // Frames against real time: below 0 what a stall held back, to be caught up; above it what
    // came early, which drains at half real time (the slack a fast clock or a jittery driver
    // needs).
    const double realTimeFrames = s.rate * (double) elapsedNs * 1e-9;
    s.framesAhead += (double) newFrames - realTimeFrames;

    // At 48000 Hz and 0.1 s, realTimeFrames is 4800 and a surplus drains by 2400.
    if (s.framesAhead > 0.0)
        s.framesAhead = std::max (0.0, s.framesAhead - (paceAllowance - 1.0) * realTimeFrames);

    // Debt is capped at 10 s: -480000 frames at 48000 Hz.
    s.framesAhead = std::max (s.framesAhead, -debtLimitSeconds * s.rate);

    if (s.framesAhead > aheadLimitSeconds * s.rate)
        return Sign::blocksRaced;

    return Sign::none;
}

bool DeviceWatch::starved (State& s, std::int64_t countedNs, std::int64_t newFrames) noexcept
{
    // Only ends allowed pauses longer than 0.6 s, and only after their first block.
    if (s.quietLimit <= quietLimitSeconds || ! s.sawBlock)
        return false;

    s.spanFrames += s.rate * (double) countedNs * 1e-9;
    s.spanBlockFrames += (double) newFrames;

    // A 2 s pause limit at 48000 Hz needs 384000 frames of counted time before a verdict.
    if (s.spanFrames < starvedSpanPauses * s.quietLimit * s.rate)
        return false;

    if (s.spanBlockFrames < starvedShare * s.spanFrames)
        return true;

    // What came before counts half as much from now on.
    s.spanFrames *= 0.5;
    s.spanBlockFrames *= 0.5;
    return false;
}

} // namespace brindle
