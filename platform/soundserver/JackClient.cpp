#include "JackClient.h"

#include <pthread.h>

#include <thread>
#include <vector>

namespace brindle
{

std::shared_ptr<JackClient> JackClient::open (const JackFunctions& functions, const char* name)
{
    if (! functions.available())
        return {};

    // Made before the library's side, so that the threads the library starts for it come after
    // everything of this side they may touch.
    std::unique_ptr<JackClient> made (new JackClient (functions));

    if (! made->openHandle (name))
        return {};

    return std::shared_ptr<JackClient> (made.release(), letGo);
}

void JackClient::letGo (JackClient* client)
{
    if (client->libraryTakesCalls())
    {
        delete client;
        return;
    }

    // jackd's library frees its side of the client at the next client open, and its threads may
    // still be on their way out of ours: this side stays, never to be called, for the rest of the
    // run. (It stays reachable, so LeakSanitizer does not count it; in a Debug build JUCE's leak
    // detector names its AsyncUpdater at exit.)
    static auto& kept = *new std::vector<JackClient*>();
    client->onChanged = nullptr;
    client->relay.cancelPendingUpdate();
    client->active = false;
    client->processor.store (nullptr);
    kept.push_back (client);
}

bool JackClient::libraryTakesCalls() const noexcept
{
    // A client whose activation was refused while its server runs is closed as usual.
    return ! serverWent.load() || jack.afterShutdown == JackFunctions::AfterShutdown::close;
}

void JackClient::waitUntilNoCallbackRuns() const
{
    while (callbacksInside.load() > 0)
        std::this_thread::yield();
}

JackClient::JackClient (const JackFunctions& functions) : jack (functions)
{
}

bool JackClient::openHandle (const char* wantedName)
{
    // A server that answered but could not take the client is asked again: jackd refuses a new
    // client when its wait for another client's answer to "a client was added" was cut short (by
    // a signal to the server), which the next try does not meet. No server at all is no reason.
    for (int attempt = 0; attempt < openAttempts && client == nullptr; ++attempt)
    {
        jack_status_t status {};
        client = jack.clientOpen (wantedName, JackNoStartServer, &status);

        if (client == nullptr && ((status & JackServerFailed) != 0 || (status & JackServerError) == 0))
            break;
    }

    if (client == nullptr)
        return false;

    name = juce::String::fromUTF8 (jack.getClientName (client));

    // Every callback is set once, before the first activation, as JACK asks; the process
    // callback hands each cycle to whoever runs the client then.
    jack.setProcessCallback (client, processCallback, this);
    // Both kinds of shutdown notice: jackd calls the second where it is set, PipeWire's library
    // only the first.
    jack.onShutdown (client, shutdownCallback, this);
    jack.onInfoShutdown (client, infoShutdownCallback, this);
    jack.setXRunCallback (client, xrunCallback, this);
    jack.setFreewheelCallback (client, freewheelCallback, this);
    jack.setClientRegistrationCallback (client, clientRegistrationCallback, this);
    jack.setPortRegistrationCallback (client, portRegistrationCallback, this);
    return true;
}

JackClient::~JackClient()
{
    // Only a client the library can still close comes here (letGo), or one it never opened. One
    // the server shut down is closed too, where that is so: PipeWire's library would otherwise
    // keep it, and the server its node, linked to whatever it was connected to. After the close no
    // callback runs.
    if (client == nullptr)
        return;

    deactivate();
    jack.clientClose (client);
    relay.cancelPendingUpdate();
    waitUntilNoCallbackRuns();
}

juce::StringArray JackClient::findPorts (unsigned long flags) const
{
    juce::StringArray names;

    if (hasShutDown())
        return names;

    if (const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
    {
        for (auto** port = ports; *port != nullptr; ++port)
            names.add (juce::String::fromUTF8 (*port));

        jack.free (ports);
    }

    return names;
}

double JackClient::getSampleRate() const
{
    return hasShutDown() ? 0.0 : (double) jack.getSampleRate (client);
}

int JackClient::getBufferSize() const
{
    return hasShutDown() ? 0 : (int) jack.getBufferSize (client);
}

bool JackClient::activate (Processor& newProcessor)
{
    if (active || hasShutDown())
        return false;

    processor.store (&newProcessor);
    active = jack.activate (client) == 0;

    if (! active)
    {
        // A server that took the client and will not run it has broken with it: PipeWire's
        // library gives up on a client that is not running a route without telling it. The next
        // scan opens a new one.
        processor.store (nullptr);
        shutDown.store (true);
        relay.triggerAsyncUpdate();
    }

    return active;
}

void JackClient::deactivate()
{
    if (! active)
        return;

    // The library ends the cycle in progress before it returns, and runs none afterwards, also
    // when the server has gone, where it can be asked at all. Where it cannot, the server runs no
    // cycle any more, and one that was running when it went is waited for.
    if (libraryTakesCalls())
        jack.deactivate (client);

    active = false;
    processor.store (nullptr);
    waitUntilNoCallbackRuns();
}

jack_port_t* JackClient::registerPort (const juce::String& shortName, unsigned long flags)
{
    if (hasShutDown())
        return nullptr;

    return jack.portRegister (client, shortName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
}

void JackClient::unregisterPort (jack_port_t* port)
{
    if (port != nullptr && libraryTakesCalls())
        jack.portUnregister (client, port);
}

int JackClient::connect (const juce::String& source, const juce::String& destination)
{
    if (hasShutDown())
        return -1;

    return jack.connect (client, source.toRawUTF8(), destination.toRawUTF8());
}

bool JackClient::hasPort (const juce::String& fullName) const
{
    return ! hasShutDown() && jack.portByName (client, fullName.toRawUTF8()) != nullptr;
}

template <typename Body>
void JackClient::inCallback (void* self, Body&& body)
{
    // Held off: jackd's library cancels its notification and real-time threads when a client
    // closes (asynchronously, at any instruction), also one inside a callback of ours; cancelled
    // while posting a message, a thread would end the process. A cancellation asked meanwhile
    // acts once the body is done (at the latest as the state is put back, where nothing of ours
    // is left to run).
    int cancelState = PTHREAD_CANCEL_ENABLE;
    ::pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &cancelState);

    auto& owner = *static_cast<JackClient*> (self);
    owner.callbacksInside.fetch_add (1);
    body (owner);
    owner.callbacksInside.fetch_sub (1);   // the client may be freed from here on

    ::pthread_setcancelstate (cancelState, nullptr);
}

int JackClient::processCallback (jack_nframes_t frames, void* self)
{
    inCallback (self, [frames] (JackClient& owner) {
        // Read after the count went up (both in one total order): deactivate() either sees this
        // cycle counted or this cycle sees the processor gone.
        if (auto* p = owner.processor.load())
            p->processCycle (frames);
    });
    return 0;
}

void JackClient::infoShutdownCallback (jack_status_t, const char*, void* self)
{
    shutdownCallback (self);
}

void JackClient::shutdownCallback (void* self)
{
    inCallback (self, [] (JackClient& owner) {
        owner.serverWent.store (true);
        owner.shutDown.store (true);
        owner.relay.triggerAsyncUpdate();
    });
}

int JackClient::xrunCallback (void* self)
{
    inCallback (self, [] (JackClient& owner) { owner.xruns.fetch_add (1, std::memory_order_relaxed); });
    return 0;
}

void JackClient::freewheelCallback (int starting, void* self)
{
    inCallback (self, [starting] (JackClient& owner) { owner.freewheeling.store (starting != 0); });
}

void JackClient::clientRegistrationCallback (const char*, int, void* self)
{
    inCallback (self, [] (JackClient& owner) { owner.graphChanged(); });
}

void JackClient::portRegistrationCallback (jack_port_id_t, int, void* self)
{
    inCallback (self, [] (JackClient& owner) { owner.graphChanged(); });
}

void JackClient::graphChanged() noexcept
{
    graphChanges.fetch_add (1);
    relay.triggerAsyncUpdate();
}

void JackClient::ChangeRelay::handleAsyncUpdate()
{
    // A copy: the handler may let go of the client, and this with it.
    if (auto handler = client.onChanged)
        handler();
}

} // namespace brindle
