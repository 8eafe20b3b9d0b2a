#include "JackClient.h"

#include <thread>

namespace brindle
{

std::shared_ptr<JackClient> JackClient::open (const JackFunctions& functions, const char* name)
{
    if (! functions.available())
        return {};

    jack_status_t status {};
    jack_client_t* client = functions.clientOpen (name, JackNoStartServer, &status);

    if (client == nullptr)
        return {};

    return std::shared_ptr<JackClient> (new JackClient (functions, client));
}

JackClient::JackClient (const JackFunctions& functions, jack_client_t* handle)
    : jack (functions), client (handle), name (juce::String::fromUTF8 (functions.getClientName (handle)))
{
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
}

JackClient::~JackClient()
{
    // A client the server shut down is closed too: its library would otherwise keep it, and the
    // server its node, linked to whatever it was connected to. After the close no callback runs.
    deactivate();
    jack.clientClose (client);
    relay.cancelPendingUpdate();

    while (callbacksInside.load() > 0)
        std::this_thread::yield();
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
    // when the server has gone.
    jack.deactivate (client);
    active = false;
    processor.store (nullptr);
}

int JackClient::processCallback (jack_nframes_t frames, void* self)
{
    auto* owner = static_cast<JackClient*> (self);
    const Inside inside (*owner);

    if (auto* p = owner->processor.load (std::memory_order_acquire))
        p->processCycle (frames);

    return 0;
}

void JackClient::infoShutdownCallback (jack_status_t, const char*, void* self)
{
    shutdownCallback (self);
}

void JackClient::shutdownCallback (void* self)
{
    auto* owner = static_cast<JackClient*> (self);
    const Inside inside (*owner);
    owner->shutDown.store (true);
    owner->relay.triggerAsyncUpdate();
}

int JackClient::xrunCallback (void* self)
{
    auto* owner = static_cast<JackClient*> (self);
    const Inside inside (*owner);
    owner->xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

void JackClient::freewheelCallback (int starting, void* self)
{
    auto* owner = static_cast<JackClient*> (self);
    const Inside inside (*owner);
    owner->freewheeling.store (starting != 0);
}

void JackClient::clientRegistrationCallback (const char*, int, void* self)
{
    auto* owner = static_cast<JackClient*> (self);
    const Inside inside (*owner);
    owner->graphChanged();
}

void JackClient::portRegistrationCallback (jack_port_id_t, int, void* self)
{
    auto* owner = static_cast<JackClient*> (self);
    const Inside inside (*owner);
    owner->graphChanged();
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
