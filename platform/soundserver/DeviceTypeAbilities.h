#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>

namespace brindle
{

/** What a device type (audio back end) can do and tell beyond the framework's common interface,
    known here so that the device lists and the router ask a question instead of testing type
    names:
    - whether any of its inputs and any of its outputs can run as one device on one callback,
      their ends driven by one clock (a sound server's graph: JACK);
    - which of its inputs are a sink's monitor, delivering what is played into that sink (the
      desktop sound server's "Monitor of …" sources, a JACK client's "monitor_" ports);
    - why one of its devices stopped by itself, where the type can tell more than its callbacks
      show (JACK: the server shut its client down, or a client it was connected to left, while
      its cycle may go on; ALSA through PulseAudio's plug-in: the server went). Every other way
      a device stops shows in its callbacks: they stop coming (an ALSA device's thread ended on a
      failed read or write), or they come with no time passing between them (an ALSA device
      that fails every read and write at once), or the device reports an error;
    - how long its devices' blocks may pause while they run, where that is longer than a
      stopped device's silence is usually judged by (PulseAudio holds a stream back for up to
      2 s);
    - whether its devices' blocks come in real time (not while a JACK server freewheels), and the
      clock they run on, on which the time between their callbacks is measured.

    Threading: message thread (finding monitors and asking why a device stopped may ask the
    sound server); clockNowNs() on any thread. */
struct DeviceTypeAbilities
{
    /** True when the type opens any input with any output as one device on one callback. */
    static bool carriesBothEndsInOneDevice (const juce::AudioIODeviceType& type);

    /** The entries of `inputNames` (the type's inputs) that are a sink's monitor, in their order. */
    static juce::StringArray findMonitorInputs (juce::AudioIODeviceType& type, const juce::StringArray& inputNames);

    /** True for the names PulseAudio and PipeWire give a sink's monitor source. */
    static bool isMonitorSourceName (const juce::String& name);

    /** Why the open device stopped by itself, as its type tells it ("The sound server
        stopped.", "Speakers stopped."); empty while it runs, or when its type tells nothing of
        the kind. A device on PulseAudio's ALSA plug-in asks the server's watch without waiting. */
    static juce::String whyStopped (juce::AudioIODevice& device);

    /** How long, in seconds, the device's blocks may pause while it runs: 0 where its type says
        nothing of the kind (the watch's own limit holds), PulseAlsaDevice::longestPauseSeconds
        for a device on PulseAudio's ALSA plug-in. */
    static double longestPauseSeconds (juce::AudioIODevice& device);

    /** Whether the device's blocks come in real time now: not while a JACK server freewheels
        (renders as fast as it can), when blocks faster than time passes are no sign of a fault. */
    static bool keepsRealTime (juce::AudioIODevice& device);

    /** The time on the clock the device's blocks run on, in ns: the machine's steady clock,
        unless the device keeps a clock of its own (OwnClockDevice). */
    static std::int64_t clockNowNs (const juce::AudioIODevice& device) noexcept;
};

} // namespace brindle
