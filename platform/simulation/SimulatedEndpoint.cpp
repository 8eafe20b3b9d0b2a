/*
 * Keeps the state of an endpoint that outlives each simulated device made from it: its
 * description, its capture and its stream counters, all reset when a device starts. It also
 * carries a one-shot hold request, set from any thread and taken on the stream thread.
 */
#include "SimulatedEndpoint.h"

#include <algorithm>

namespace brindle
{

// An input-only endpoint gets a capture of zero channels and zero frames, so nothing is kept for
// it.
SimulatedEndpoint::SimulatedEndpoint (const juce::String& endpointName, Direction endpointDirection,
                                      const SimulatedDeviceConfig& endpointConfig, std::shared_ptr<SimulatedCable> endpointCable)
    : name (endpointName),
      direction (endpointDirection),
      config (endpointConfig),
      cable (std::move (endpointCable)),
      capture (endpointDirection != Direction::input ? endpointConfig.outputChannels : 0,
               endpointDirection != Direction::input ? endpointConfig.captureFrames : 0)
{
}

void SimulatedEndpoint::streamStarted() noexcept
{
    capture.restart();
    framesRun.store (0, std::memory_order_release);
    blocksRun.store (0, std::memory_order_release);
    // A start drops any hold still waiting, because block indices count from this start.
    holdAtBlock.store (-1, std::memory_order_release);
    startCount.fetch_add (1, std::memory_order_acq_rel);
    streaming.store (true, std::memory_order_release);
}

void SimulatedEndpoint::streamStopped() noexcept
{
    streaming.store (false, std::memory_order_release);
}

void SimulatedEndpoint::countBlock (int frames) noexcept
{
    framesRun.fetch_add (frames, std::memory_order_acq_rel);
    blocksRun.fetch_add (1, std::memory_order_acq_rel);
}

void SimulatedEndpoint::holdStream (std::int64_t blockIndex, std::chrono::nanoseconds duration) noexcept
{
    // The request is withdrawn while the duration changes. A stream thread that sees the new index
    // then also sees the new duration, and it never pairs an old index with a new duration.
    holdAtBlock.store (-1, std::memory_order_release);
    holdDurationNs.store (std::max<std::int64_t> (0, duration.count()), std::memory_order_release);
    holdAtBlock.store (std::max<std::int64_t> (0, blockIndex), std::memory_order_release);
}

std::int64_t SimulatedEndpoint::takeHold (std::int64_t blockIndex) noexcept
{
    auto at = holdAtBlock.load (std::memory_order_acquire);

    // For example, a hold at block 5 is skipped for blocks 0 to 4 and taken at block 5, or at the
    // first later block asked about.
    if (at < 0 || blockIndex < at)
        return 0;

    const auto duration = holdDurationNs.load (std::memory_order_acquire);
    // Only the caller whose swap back to -1 succeeds gets the duration, so each hold is taken
    // once. If the request changed since it was read, the swap fails and 0 is returned.
    return holdAtBlock.compare_exchange_strong (at, -1, std::memory_order_acq_rel) ? duration : 0;
}

} // namespace brindle
