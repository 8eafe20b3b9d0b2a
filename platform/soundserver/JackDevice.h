#pragma once

#include "JackClient.h"
#include "OwnClockDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <memory>

namespace brindle
{

/** A route's device on a JACK server: the process's one client (JackClient), with up to two
    input ports connected to the outputs of one of the server's clients (a sink's monitor, say)
    and up to two output ports connected to the inputs of another (the speakers' sink), both on
    the server's one cycle. Either end may be left unnamed.

    open() fails, closing whatever it did, unless every named client has ports of its end and
    every connection is made: a route never "opens" onto a client the server does not have.
    Once open, whyStopped() tells what a device of this kind cannot say through its callbacks:
    the server shut the client down (the server stopped), or a client it was connected to left
    (the speakers' sink was removed) while the cycle goes on.

    Threading: everything on the message thread but processCycle(), which the library calls on
    its real-time thread and which takes no lock and allocates nothing. start() and stop() hand
    the callback over through an atomic; stop() returns once no cycle is inside the old one. */
class JackDevice final : public juce::AudioIODevice,
                         public OwnClockDevice,
                         private JackClient::Processor
{
public:
    static constexpr int maxChannels = 2;

    JackDevice (std::shared_ptr<JackClient> client, const juce::String& inputClient, const juce::String& outputClient);
    ~JackDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    /** The rate and the cycle length are the server's: what is asked is not looked at. */
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return opened && callback.load() != nullptr; }

    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return client->getBufferSize(); }
    double getCurrentSampleRate() override { return client->getSampleRate(); }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Cycles the server reported late since the device opened. */
    int getXRunCount() const noexcept override { return opened ? client->getXRuns() - xrunsAtOpen : 0; }

    /** [message thread] Why the open device stopped by itself: "The sound server stopped." once
        the server shut the client down, "NAME stopped." once a client it was connected to left
        the graph; empty while it runs (and while it is not open). */
    juce::String whyStopped();

    /** [any thread] The server's clock, which its cycles keep pace with. */
    std::int64_t clockNowNs() const noexcept override { return (std::int64_t) client->functions().getTime() * 1000; }

    /** [any thread] The server runs its cycles as fast as it can, not in real time. */
    bool isFreewheeling() const noexcept { return client->isFreewheeling(); }

    const juce::String& getInputClient() const noexcept { return inputClient; }
    const juce::String& getOutputClient() const noexcept { return outputClient; }

private:
    struct End
    {
        juce::StringArray peerPorts;                    // the named client's ports this end connects to
        std::array<jack_port_t*, maxChannels> ports {}; // ours, registered while open
        int count = 0;
    };

    void processCycle (jack_nframes_t frames) noexcept override;

    juce::StringArray peerPortsOf (const juce::String& peerClient, bool peerOutputs) const;
    bool registerPorts (End& end, int wanted, const char* prefix, unsigned long flags);
    bool connectEnd (const End& end, bool ourPortsAreInputs);
    void unregisterPorts (End& end);
    juce::String failed (const juce::String& deviceName);

    const std::shared_ptr<JackClient> client;
    const juce::String inputClient, outputClient;

    // Message thread; fixed while open.
    End inputs, outputs;
    bool opened = false;
    bool activatedClient = false;      // this device runs the shared client's cycles
    juce::String lastError;
    int xrunsAtOpen = 0;
    std::uint64_t graphChecked = 0;
    juce::String stoppedBecause;       // once found, kept until the next open

    // Shared with the cycle.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inCycle { false };

    // The cycle's own: the port buffers of one cycle.
    std::array<const float*, maxChannels> inputBuffers {};
    std::array<float*, maxChannels> outputBuffers {};
};

} // namespace brindle
