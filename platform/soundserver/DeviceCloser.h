#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace brindle
{

/** Closes a device on a thread of its own and waits for the close at most so long: a device
    whose close may never return (PulseAudio's ALSA plug-in once its server went, see
    PulseAlsaDevice) must not hold the message thread up for good, and with it the console, the
    tray and the quit.

    A close that returns in time leaves the device closed with its owner. One that does not is
    left to its thread, which destroys the device if the close ever returns; the owner's pointer is
    cleared. The thread holds nothing of its caller's but the device.

    Threading: message thread; the close runs on the thread it starts. */
namespace DeviceCloser
{
    /** Closes `device` (stopped already), waiting at most `patienceMs`; true when it closed in
        time. Otherwise `device` is null afterwards. */
    bool closeWithin (std::shared_ptr<juce::AudioIODevice>& device, int patienceMs);
}

} // namespace brindle
