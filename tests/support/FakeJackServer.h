#pragma once

#include "JackOnlyDeviceManager.h"
#include "platform/soundserver/JackFunctions.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace brindle::test
{

/** A JACK server in memory, for the JACK type, its client and its devices without a real
    server: other clients with their ports (a sink has "playback_" inputs and "monitor_"
    outputs), the process's own clients, connections, and cycles that the test runs by hand
    (runCycle). It can stop (every client hears its shutdown), lose a client (the graph's
    registration callbacks are called), refuse connections, and count the clients that were
    opened and closed. Its functions() are a JackFunctions table over it; one server is current
    at a time.

    It behaves as PipeWire's JACK library does, or, after behaveAsJackdsLibrary(), as jackd's:
    every client of the process hears the server stop (idle ones too), a client the server shut
    down must not be called again, and the next client open frees every such client; a call on
    one is noted (getCallsAfterShutdown) instead of ending the process as with jackd.

    Threading: the test's thread; runCycle() may also run on a thread of the test's own while
    the test does nothing else with the server. */
class FakeJackServer
{
public:
    FakeJackServer();
    ~FakeJackServer();

    const JackFunctions& functions() const noexcept { return table; }

    /** A client of the server with `inputs` input ports and `outputs` output ports (short names). */
    void addClient (const juce::String& name, const juce::StringArray& inputs, const juce::StringArray& outputs);

    /** A sink as PipeWire shows it: playback_FL/FR in, monitor_FL/FR out. */
    void addSink (const juce::String& name) { addClient (name, { "playback_FL", "playback_FR" }, { "monitor_FL", "monitor_FR" }); }

    /** The client leaves: its ports and connections go, and every active client hears of it. */
    void removeClient (const juce::String& name);

    /** The server stops: every active client of the process hears its shutdown (an idle one
        hears nothing, as with PipeWire's library), and no new one is accepted. */
    void stop();

    /** The server runs again, with no clients but those added afterwards. */
    void restart();

    /** From now on the library is jackd's (see the class comment). */
    void behaveAsJackdsLibrary();

    /** Calls made on a client after its server shut it down, jackd's library being loaded:
        "jack_deactivate", "jack_client_close", ... in order. */
    const juce::StringArray& getCallsAfterShutdown() const noexcept { return callsAfterShutdown; }

    /** The process's clients open now are given up on without a word, as PipeWire's library does
        with a client that is not running a route: they never activate again. */
    void giveUpOnOwnClients();

    /** The next `count` client opens are refused as by a server that answered but could not
        take the client (JackServerError), as jackd does when its wait for another client's
        answer was cut short. */
    void refuseNextOpens (int count) { opensToRefuse = count; }

    /** Connections to ports of this client fail from now on. */
    void refuseConnectionsTo (const juce::String& clientName) { refusedClients.add (clientName); }

    /** Runs one cycle of `frames` frames on every active client of the process: each input port
        of theirs reads `level` in every frame. Returns the number of clients that ran. */
    int runCycle (int frames, float level = 0.0f);

    /** One xrun reported to every open client. */
    void reportXRun();

    /** The server starts or stops running its cycles as fast as it can. */
    void freewheel (bool starting);

    /** The server's clock (jack_get_time) stands still while held, so that any number of cycles
        takes no time on it, however slowly this machine runs them; released, it reads the
        machine's clock again. */
    void holdClock (bool held);

    /** What an output port of the process's clients wrote in the last cycle ("client:port"). */
    const std::vector<float>& written (const juce::String& portName) const;

    int getClientsOpened() const noexcept { return clientsOpened; }
    int getClientsClosed() const noexcept { return clientsClosed; }
    int getOpenClients() const noexcept { return clientsOpened - clientsClosed; }
    int getOpensAsked() const noexcept { return opensAsked; }     // refused ones too

    /** The connections, "source>destination", in the order they were made. */
    juce::StringArray getConnections() const;

    /** The ports the process's clients have registered now. */
    int getOwnPorts() const;

    bool isActive (const juce::String& clientName) const;

    int sampleRate = 48000;
    int bufferSize = 1024;

    // The implementation's own; public for the table's functions.
    struct Port;
    struct Client;
    static FakeJackServer* current;

    std::unique_ptr<Port> makePort (Client& owner, const juce::String& shortName, unsigned long flags);
    Port* findPort (const juce::String& fullName) const;
    void graphChanged (const char* clientName, bool registered);

    /** [the library's functions] `client`, with the call noted where jackd's library would not
        take it; null where that library would already have freed the client. */
    Client* use (jack_client_t* client, const char* call);

    bool running = true;
    bool jackdsLibrary = false;
    int opensToRefuse = 0;
    int opensAsked = 0;
    juce::StringArray callsAfterShutdown;
    std::vector<std::unique_ptr<Client>> freedClients;              // jackd's library freed them
    int clientsOpened = 0, clientsClosed = 0;
    std::vector<std::unique_ptr<Client>> clients;                  // ours and the others, in order
    std::vector<std::pair<juce::String, juce::String>> connections;
    juce::StringArray refusedClients;
    std::atomic<jack_time_t> heldClockUs { 0 };                   // 0: the machine's clock

private:
    JackFunctions table;
};

} // namespace brindle::test
