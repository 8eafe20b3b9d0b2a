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

void DeviceWatch::watch (End end, double rate, std::int64_t nowNs)
{
    auto& s = state (end);
    s = State {};
    s.watched = true;
    s.rate = std::max (rate, 1.0);
    s.lastCheckNs = nowNs;
    s.lastFrames = counters (end).frames.load();
    counters (end).error.store (false);
}

void DeviceWatch::forget()
{
    for (auto& s : states)
        s = State {};
}

DeviceWatch::Sign DeviceWatch::check (End end, std::int64_t nowNs)
{
    auto& s = state (end);

    if (! s.watched)
        return Sign::none;

    if (counters (end).error.load())
        return Sign::reportedError;

    const auto elapsedNs = std::max<std::int64_t> (0, nowNs - s.lastCheckNs);
    const auto frames = counters (end).frames.load();
    const auto newFrames = frames - s.lastFrames;
    s.lastCheckNs = nowNs;
    s.lastFrames = frames;

    if (newFrames == 0)
        s.quietNs += std::min (elapsedNs, nanoseconds (checkGapLimitSeconds));
    else
        s.quietNs = 0;

    if (s.quietNs >= nanoseconds (quietLimitSeconds))
        return Sign::blocksStopped;

    const double allowed = paceAllowance * s.rate * (double) elapsedNs * 1e-9;
    s.framesAhead = std::max (0.0, s.framesAhead + (double) newFrames - allowed);

    if (s.framesAhead > aheadLimitSeconds * s.rate)
        return Sign::blocksRaced;

    return Sign::none;
}

} // namespace brindle
