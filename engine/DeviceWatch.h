#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brindle
{

/** Watches the devices of a running route for a stop of their own: a sound server that went,
    speakers unplugged, a driver whose thread ended or that fails every block. The route must
    not go on saying it corrects while nothing plays, nor spin a device that calls back without
    end. What a device type can tell of its own (a JACK server that shut its client down) is
    asked of the type (DeviceTypeAbilities); what any device shows in its callbacks is seen here,
    for each end of the route on its own:
    - the device reported an error (its audioDeviceError);
    - its blocks stopped coming: no block for 0.6 s of the device's clock, or for as long as its
      type says its blocks may pause while it runs where that is longer (PulseAudio holds a
      stream back for up to 2 s), and 5 s before its first block (a sink may have to wake up
      first). Only the time that passes between two checks counts, and at most 0.25 s of each,
      so that a stop of the whole process (a machine that takes it away for hundreds of ms, a
      suspend) counts as one short gap, and the device gets to call back before it is judged;
    - its blocks come far faster than time passes: more than a second of audio beyond 1.5 times
      real time, as a device that fails every read and write at once calls back with no time
      between its blocks. What a stall held back is owed (up to 10 s of it), so the burst that
      catches it up counts against the debt; a clock a few hundred ppm fast stays far below
      1.5 times. Not while the device's type says its blocks do not come in real time (a JACK
      server that freewheels);
    - its blocks, where its type allows them long pauses, come for less than half the time that
      passes: over the last four of its longest pauses (at least), counted as above. Such a
      device could otherwise pause just short of its limit again and again and play only now and
      then (PulseAudio that holds the route's streams back at every turn) while the route says it
      runs. Not before its first block, nor while it does not keep real time.

    Nothing here decides what to do about it: the router stops the route.

    Threading: start() and check() on the message thread, while the route runs. blockRan() and
    errorReported() on the device threads; they touch only atomics and allocate nothing. */
class DeviceWatch
{
public:
    enum class End { input, output };

    enum class Sign
    {
        none,
        reportedError,
        blocksStopped,
        blocksRaced,
        blocksStarved,
    };

    static constexpr double quietLimitSeconds = 0.6;
    static constexpr double firstBlockLimitSeconds = 5.0;
    static constexpr double checkGapLimitSeconds = 0.25;
    static constexpr double paceAllowance = 1.5;
    static constexpr double aheadLimitSeconds = 1.0;
    static constexpr double debtLimitSeconds = 10.0;
    static constexpr double starvedSpanPauses = 4.0;
    static constexpr double starvedShare = 0.5;

    /** [message thread] Watches `end` from `nowNs` on its device's clock, at `rate` frames a
        second; forgets what it saw of that end before. Its blocks may pause for `longestPause`
        seconds, where that is longer than quietLimitSeconds, before they count as stopped. */
    void watch (End end, double rate, std::int64_t nowNs, double longestPause = 0.0);

    /** [message thread] Stops watching both ends. */
    void forget();

    bool isWatching (End end) const noexcept { return state (end).watched; }

    /** [device thread] A block of `frames` frames ran. */
    void blockRan (End end, int frames) noexcept { counters (end).frames.fetch_add (frames, std::memory_order_relaxed); }

    /** [device or message thread] The device reported an error. */
    void errorReported (End end) noexcept { counters (end).error.store (true); }

    /** [message thread] What `end` showed since the last check, its device's clock now reading
        `nowNs`; none for an end that is not watched. With `inRealTime` false its pace is not
        held against time. */
    Sign check (End end, std::int64_t nowNs, bool inRealTime = true);

private:
    struct Counters
    {
        std::atomic<std::int64_t> frames { 0 };
        std::atomic<bool> error { false };
    };

    struct State
    {
        bool watched = false;
        double rate = 0.0;
        double quietLimit = quietLimitSeconds;
        std::int64_t lastCheckNs = 0;
        std::int64_t lastFrames = 0;
        std::int64_t quietNs = 0;
        bool sawBlock = false;
        double framesAhead = 0.0;       // below 0: frames a stall held back
        double spanFrames = 0.0;        // time counted towards a starved device, in frames
        double spanBlockFrames = 0.0;   // and the frames its blocks brought meanwhile
    };

    static bool starved (State& s, std::int64_t countedNs, std::int64_t newFrames) noexcept;

    Counters& counters (End end) noexcept { return ends[(std::size_t) end]; }
    State& state (End end) noexcept { return states[(std::size_t) end]; }
    const State& state (End end) const noexcept { return states[(std::size_t) end]; }

    std::array<Counters, 2> ends;
    std::array<State, 2> states;
};

} // namespace brindle
