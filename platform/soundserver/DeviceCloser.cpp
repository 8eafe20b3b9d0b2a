/*
 * Runs a device's close on a detached thread and waits on a shared flag for at most the given
 * time.
 */
#include "DeviceCloser.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brindle
{
namespace
{
struct Closing
{
    std::mutex lock;
    std::condition_variable finished;
    bool closed = false;
};
} // namespace

bool DeviceCloser::closeWithin (std::shared_ptr<juce::AudioIODevice>& device, int patienceMs)
{
    if (device == nullptr)
        return true;

    // Shared with the thread, so the flag and its lock outlive this call when the wait gives up
    // first.
    auto closing = std::make_shared<Closing>();

    std::thread ([closing, held = device]() mutable
    {
        held->close();
        held.reset();   // the last owner where the caller gave up on it

        const std::lock_guard<std::mutex> guard (closing->lock);
        closing->closed = true;
        closing->finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> guard (closing->lock);

    // The predicate catches a close that finished before the wait began, and spurious wakeups.
    if (closing->finished.wait_for (guard, std::chrono::milliseconds (patienceMs), [&] { return closing->closed; }))
        return true;

    // Only the thread's copy keeps the device alive from here on.
    device.reset();
    return false;
}

} // namespace brindle
