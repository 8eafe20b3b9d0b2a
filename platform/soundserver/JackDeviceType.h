#pragma once

#include "JackClient.h"
#include "JackLibrary.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace brindle
{

/** The framework device type "JACK": a JACK server's clients (under PipeWire every sink and
    every source is one) as devices, through the process's one long-lived client (JackClient),
    which the devices this type makes share. A client with output ports is an input (a sink's
    client, for its monitor ports), one with input ports an output; the process's own client is
    neither.

    The client is opened at the first scan a server answers and kept while the server keeps it;
    once the server shut it down, or the server it was opened on is no longer the one there, it
    is let go (closed as soon as no device holds it, where the library takes that; see JackClient)
    and the next scan opens a new one, so nothing of a server that went is listed. The server's
    notices of its graph (clients and ports coming and going; jackd sends them only to a client
    that runs a route) and the client's shutdown reach the type's listeners, as a changed device
    list.

    createDevice() gives a device only when each name it is given is one the last scan listed;
    every device it makes is one device for both ends, on the server's one cycle.

    Threading: message thread, like every framework device type. */
class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "JACK";
    static constexpr const char* clientName = "Duzezavure";

    /** `serverIdentity` tells which server the clients reach now (JackLibrary::serverIdentity):
        a client kept from a server that is no longer the one there is let go at the next scan,
        whether or not the library told it its server went. */
    explicit JackDeviceType (const JackFunctions& functions = JackFunctions::library(),
                             std::function<juce::String()> serverIdentity = JackLibrary::serverIdentity);
    ~JackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** Whether a server accepts the process's client now (opening it when there is none). */
    bool serverAnswers();

    /** The server's clients whose every output port is a sink's monitor port ("monitor_…"),
        in the server's port order: what is played into the sink, and nothing else. */
    juce::StringArray findMonitorClients();

private:
    // The live client, opened when there is none or the last one was shut down; null when no
    // server answers.
    JackClient* liveClient();
    void clientChanged();

    void letGoOfTheClient();

    const JackFunctions& jack;
    const std::function<juce::String()> serverIdentity;
    std::shared_ptr<JackClient> client;
    juce::String clientsServer;                     // the server the client was opened on
    juce::StringArray inputNames, outputNames;      // as of the last scan
};

} // namespace brindle
