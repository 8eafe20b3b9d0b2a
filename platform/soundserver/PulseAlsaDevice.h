#pragma once

#include "SoundServerPresence.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace brindle
{

/** A device of the ALSA type whose PCM is PulseAudio's ALSA plug-in ("PulseAudio Sound Server",
    and the default device where PulseAudio runs): the ALSA device it wraps (one on the plug-in's
    PCMs of its own, AlsaPcmDevice, which does not keep what a stall left in the capture) and
    passes everything on to, with what that device cannot tell or do on this server.

    - Pauses. PulseAudio renders a sink ahead of time in blocks as long as its clients allow, up to
      2 s where none asks for less (a null sink played by a player at its default latency, or one
      nobody plays into). A stream that joins such a sink or its monitor waits until the server
      has caught up with what it rendered ahead: its reads or writes block for up to 2 s, and so
      do the device's callbacks. The plug-in makes a new stream after every underrun, so this
      comes again after a stall of the process. Such a pause is no stop: longestPauseSeconds.
    - The server going. Its end is told by the server itself, through a connection of its own to
      it (SoundServerPresence, opened with the device), within a check: the callbacks stopping would
      tell it only after the longest pause. An open that finds no server says so (ALSA's word
      for it is "Connection refused").
    - Block sizes. The plug-in's buffers hold a stall's worth of blocks and one more
      (AlsaPcmDevice), whatever their size; blocks below 256 frames only add calls into the
      plug-in, as the server mixes in blocks of its own of several ms. Blocks above 512 frames
      starve a sink that runs shorter ones (where another client asks the speakers for 20 ms,
      say): the speakers then fall silent for 10 to 15 ms every other block. So the device runs at a buffer
      size from smallestBufferSize to largestBufferSize, the one asked where it lies between, and
      offers no other.
    - Closing. Once the server went while the plug-in held a block it had captured, the plug-in
      never returns again: the client library waits for the block it lent from the server's
      shared memory, holding the lock every call of the plug-in takes, and the device's close
      would wait with it for good. The close therefore runs on a thread of its own and is waited
      for at most closePatienceMs, and not at all once the server is known to have gone; a
      device whose close does not return is left to that thread (DeviceCloser).

    The callback is the wrapped device's thread's own: nothing of this class runs on it.

    Threading: message thread, like any device. */
class PulseAlsaDevice final : public juce::AudioIODevice
{
public:
    static constexpr double longestPauseSeconds = 2.5;     // the server's longest block, and slack
    static constexpr int smallestBufferSize = 256;
    static constexpr int largestBufferSize = 512;
    static constexpr int closePatienceMs = 3000;           // a close waits out a read held back up to 2 s
    static constexpr int closeAfterServerWentMs = 100;

    using PresenceFactory = std::function<std::unique_ptr<SoundServerPresence>()>;

    /** The presence is made at each open, and let go at the close. */
    PulseAlsaDevice (std::unique_ptr<juce::AudioIODevice> alsaDevice, PresenceFactory makePresence);
    ~PulseAlsaDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;

    /** [message thread] "The sound server stopped." once the server went while the device was
        open; empty otherwise. */
    juce::String whyStopped();

    /** The ALSA device inside; null once a close that did not return gave it up. */
    juce::AudioIODevice* getAlsaDevice() const noexcept { return alsa.get(); }

private:
    bool serverWent();

    std::shared_ptr<juce::AudioIODevice> alsa;
    PresenceFactory makePresence;
    std::unique_ptr<SoundServerPresence> presence;

    static constexpr const char* closeAbandoned = "The device did not close: the sound server's plug-in no longer answers.";
};

} // namespace brindle
