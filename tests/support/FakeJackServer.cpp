/*
 * Implements the in-memory JACK server. Plain functions in an anonymous namespace stand in for the
 * JACK library's entry points, and the constructor puts them in a JackFunctions table. Each of
 * them reaches the one current server through a static pointer. Client and port handles are the
 * server's own Client and Port objects, which derive from empty _jack_client and _jack_port
 * structs so the opaque handle pointers cast back to them. Calls on a client pass through use(),
 * which notes calls after a shutdown in jackd mode and answers null for freed clients.
 */
#include "FakeJackServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

// Empty bodies for JACK's opaque handle types, so that Port and Client can derive from them and
// static_cast can turn a handle back into its object.
struct _jack_port
{
};

struct _jack_client
{
};

namespace brindle::test
{

struct FakeJackServer::Port : _jack_port
{
    Client* owner = nullptr;
    juce::String name;          // "client:port"
    unsigned long flags = 0;
    // A port holds up to 8192 frames; a cycle's `frames` must stay within this, since runCycle
    // fills and the callback reads the first `frames` of it.
    std::vector<float> buffer = std::vector<float> (8192, 0.0f);
};

struct FakeJackServer::Client : _jack_client
{
    juce::String name;
    // Only clients made by clientOpen are ours; clients from addClient stay false and never get
    // cycles, notices or a shutdown.
    bool ours = false;
    bool active = false;
    // Set by stop(); like givenUp, it makes activate fail from then on.
    bool shutDown = false;
    bool givenUp = false;
    bool freed = false;                 // jackd's library freed it (the next open after its shutdown)
    std::vector<std::unique_ptr<Port>> ports;

    // A callback the process set, with its argument.
    template <typename Function>
    struct Slot
    {
        Function function = nullptr;
        void* arg = nullptr;
    };

    Slot<JackProcessCallback> process;
    Slot<JackShutdownCallback> shutdown;
    Slot<JackInfoShutdownCallback> infoShutdown;
    Slot<JackXRunCallback> xrun;
    Slot<JackFreewheelCallback> freewheel;
    Slot<JackClientRegistrationCallback> clientRegistration;
    Slot<JackPortRegistrationCallback> portRegistration;
};

// Set by the constructor and cleared by the destructor; every table function dereferences it, so
// they may only be called while a server exists.
FakeJackServer* FakeJackServer::current = nullptr;

namespace
{
using Client = FakeJackServer::Client;
using Port = FakeJackServer::Port;

FakeJackServer& server() { return *FakeJackServer::current; }
Client& clientOf (jack_client_t* c) { return *static_cast<Client*> (c); }

// What jackd's library does first in every client open, whether a server answers or not: every
// client of a server that went is closed and freed.
void freeClientsOfAServerThatWent()
{
    // Freed clients are moved into freedClients rather than destroyed, so a handle the process
    // still holds points at live memory and use() can answer null for it.
    auto& clients = server().clients;
    for (auto it = clients.begin(); it != clients.end();)
    {
        if ((*it)->ours && (*it)->shutDown)
        {
            (*it)->freed = true;
            server().freedClients.push_back (std::move (*it));
            it = clients.erase (it);
            ++server().clientsClosed;
        }
        else
        {
            ++it;
        }
    }
}

jack_client_t* clientOpen (const char* name, jack_options_t, jack_status_t* status, ...)
{
    // The sweep runs before the running check, so in jackd mode even an open that fails frees the
    // clients that were shut down.
    if (server().jackdsLibrary)
        freeClientsOfAServerThatWent();

    ++server().opensAsked;

    if (! server().running)
    {
        // Status flags are written only where the caller passed somewhere to put them.
        if (status != nullptr)
            *status = (jack_status_t) (JackFailure | JackServerFailed);
        return nullptr;
    }

    // Refusals are used up one per open, after the running check; a stopped server does not
    // consume them.
    if (server().opensToRefuse > 0)
    {
        --server().opensToRefuse;
        if (status != nullptr)
            *status = (jack_status_t) (JackFailure | JackServerError);
        return nullptr;
    }

    auto client = std::make_unique<Client>();
    client->ours = true;
    // The loop below appends -2, -3, … until the name is free: with "app" and "app-2" present, a
    // new "app" becomes "app-3".
    client->name = juce::String::fromUTF8 (name);

    // Names are unique in a server: a second client of the same name gets a number.
    for (int n = 2; std::any_of (server().clients.begin(), server().clients.end(), [&] (auto& c) { return c->name == client->name; }); ++n)
        client->name = juce::String::fromUTF8 (name) + "-" + juce::String (n);

    ++server().clientsOpened;
    server().clients.push_back (std::move (client));
    // The vector owns the client; the handle stays valid until clientClose erases it.
    return server().clients.back().get();
}

int clientClose (jack_client_t* c)
{
    if (server().use (c, "jack_client_close") == nullptr)
        return -1;

    auto& clients = server().clients;
    const auto found = std::find_if (clients.begin(), clients.end(), [&] (auto& each) { return each.get() == &clientOf (c); });
    const auto name = (*found)->name;
    // Every connection with either end under the "name:" prefix goes with the client.
    auto& connections = server().connections;
    connections.erase (std::remove_if (connections.begin(), connections.end(), [&] (auto& link) {
        return link.first.startsWith (name + ":") || link.second.startsWith (name + ":");
    }), connections.end());
    // Erasing destroys the Client and its Ports, so neither this handle nor its ports may be used
    // afterwards.
    clients.erase (found);
    ++server().clientsClosed;
    return 0;
}

// The pointer lives only as long as the client does.
char* getClientName (jack_client_t* c) { return const_cast<char*> (clientOf (c).name.toRawUTF8()); }

int activate (jack_client_t* c)
{
    if (server().use (c, "jack_activate") == nullptr)
        return -1;
    // This is how a stopped or given-up client never becomes active again.
    if (clientOf (c).shutDown || clientOf (c).givenUp)
        return -1;
    clientOf (c).active = true;
    return 0;
}

int deactivate (jack_client_t* c)
{
    if (server().use (c, "jack_deactivate") == nullptr)
        return -1;
    clientOf (c).active = false;
    return 0;
}

// These setters skip use(), so they are neither noted in callsAfterShutdown nor refused for freed
// clients.
int setProcessCallback (jack_client_t* c, JackProcessCallback f, void* arg) { clientOf (c).process = { f, arg }; return 0; }
void onShutdown (jack_client_t* c, JackShutdownCallback f, void* arg) { clientOf (c).shutdown = { f, arg }; }
void onInfoShutdown (jack_client_t* c, JackInfoShutdownCallback f, void* arg) { clientOf (c).infoShutdown = { f, arg }; }
int setXRunCallback (jack_client_t* c, JackXRunCallback f, void* arg) { clientOf (c).xrun = { f, arg }; return 0; }
int setFreewheelCallback (jack_client_t* c, JackFreewheelCallback f, void* arg) { clientOf (c).freewheel = { f, arg }; return 0; }

int setClientRegistrationCallback (jack_client_t* c, JackClientRegistrationCallback f, void* arg)
{
    clientOf (c).clientRegistration = { f, arg };
    return 0;
}

int setPortRegistrationCallback (jack_client_t* c, JackPortRegistrationCallback f, void* arg)
{
    clientOf (c).portRegistration = { f, arg };
    return 0;
}

jack_nframes_t getSampleRate (jack_client_t* c)
{
    // The result of use() is ignored: the call is still noted, but the server's rate is answered
    // even for a freed client.
    server().use (c, "jack_get_sample_rate");
    return (jack_nframes_t) server().sampleRate;
}

jack_nframes_t getBufferSize (jack_client_t* c)
{
    server().use (c, "jack_get_buffer_size");
    return (jack_nframes_t) server().bufferSize;
}

// A port matches when it has every requested flag bit (0 matches all). Any name pattern yields no
// ports, and the type pattern is ignored.
const char** getPorts (jack_client_t* c, const char* namePattern, const char*, unsigned long flags)
{
    if (server().use (c, "jack_get_ports") == nullptr)
        return nullptr;

    std::vector<const char*> names;
    for (auto& client : server().clients)
        for (auto& port : client->ports)
            if ((port->flags & flags) == flags && namePattern == nullptr)
                names.push_back (port->name.toRawUTF8());

    // An empty result is null rather than an empty list.
    if (names.empty())
        return nullptr;

    // One block, as JACK hands it out, for jack_free to release.
    auto** list = static_cast<const char**> (std::calloc (names.size() + 1, sizeof (const char*)));
    std::copy (names.begin(), names.end(), list);
    return list;
}

void freeMemory (void* memory) { std::free (memory); }

jack_port_t* portRegister (jack_client_t* c, const char* shortName, const char*, unsigned long flags, unsigned long)
{
    if (server().use (c, "jack_port_register") == nullptr)
        return nullptr;
    auto& client = clientOf (c);
    // A shut-down client cannot register ports.
    if (client.shutDown)
        return nullptr;
    // The full name becomes "client:short", which is what findPort and connections use.
    client.ports.push_back (server().makePort (client, juce::String::fromUTF8 (shortName), flags));
    return client.ports.back().get();
}

int portUnregister (jack_client_t* c, jack_port_t* port)
{
    if (server().use (c, "jack_port_unregister") == nullptr)
        return -1;
    auto& ports = clientOf (c).ports;
    const auto found = std::find_if (ports.begin(), ports.end(), [&] (auto& each) { return each.get() == port; });
    if (found == ports.end())
        return -1;
    const auto name = (*found)->name;
    auto& connections = server().connections;
    // Unlike clientClose, the match here is on the exact port name.
    connections.erase (std::remove_if (connections.begin(), connections.end(), [&] (auto& link) {
        return link.first == name || link.second == name;
    }), connections.end());
    ports.erase (found);
    return 0;
}

// The frame count is ignored; the whole 8192-frame buffer is returned.
void* portGetBuffer (jack_port_t* port, jack_nframes_t) { return static_cast<Port*> (port)->buffer.data(); }
const char* portName (const jack_port_t* port) { return static_cast<const Port*> (port)->name.toRawUTF8(); }
jack_port_t* portByName (jack_client_t* c, const char* name)
{
    if (server().use (c, "jack_port_by_name") == nullptr)
        return nullptr;
    return server().findPort (juce::String::fromUTF8 (name));
}

int connect (jack_client_t* c, const char* source, const char* destination)
{
    if (server().use (c, "jack_connect") == nullptr)
        return -1;
    // Connecting needs an active client that has not been shut down.
    if (clientOf (c).shutDown || ! clientOf (c).active)
        return -1;

    auto* from = server().findPort (juce::String::fromUTF8 (source));
    auto* to = server().findPort (juce::String::fromUTF8 (destination));

    // The source must be an output and the destination an input, e.g. "sink:monitor_FL" to an
    // input port of ours.
    if (from == nullptr || to == nullptr || ! (from->flags & JackPortIsOutput) || ! (to->flags & JackPortIsInput))
        return -1;

    // A refusal applies when either end's owner is on the list.
    if (server().refusedClients.contains (from->owner->name) || server().refusedClients.contains (to->owner->name))
        return -1;

    // There is no duplicate check: the same pair connected twice is listed twice.
    server().connections.emplace_back (from->name, to->name);
    return 0;
}

jack_time_t getTime()
{
    // A held value of 0 means not held.
    if (const auto held = server().heldClockUs.load(); held != 0)
        return held;

    return (jack_time_t) std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

FakeJackServer::FakeJackServer()
{
    // Only one server can be current at a time.
    jassert (current == nullptr);
    current = this;
    // By default the table reports PipeWire's behaviour: a client the server shut down may be
    // closed.
    table.afterShutdown = JackFunctions::AfterShutdown::close;

    table.clientOpen = clientOpen;
    table.clientClose = clientClose;
    table.getClientName = getClientName;
    table.activate = activate;
    table.deactivate = deactivate;
    table.setProcessCallback = setProcessCallback;
    table.onShutdown = onShutdown;
    table.onInfoShutdown = onInfoShutdown;
    table.setXRunCallback = setXRunCallback;
    table.setFreewheelCallback = setFreewheelCallback;
    table.setClientRegistrationCallback = setClientRegistrationCallback;
    table.setPortRegistrationCallback = setPortRegistrationCallback;
    table.getSampleRate = getSampleRate;
    table.getBufferSize = getBufferSize;
    table.getPorts = getPorts;
    table.free = freeMemory;
    table.portRegister = portRegister;
    table.portUnregister = portUnregister;
    table.portGetBuffer = portGetBuffer;
    table.portName = portName;
    table.portByName = portByName;
    table.connect = connect;
    table.getTime = getTime;
}

FakeJackServer::~FakeJackServer()
{
    current = nullptr;
}

void FakeJackServer::behaveAsJackdsLibrary()
{
    jackdsLibrary = true;
    // Under jackd's library the code must leave a shut-down client alone rather than close it.
    table.afterShutdown = JackFunctions::AfterShutdown::leaveAlone;
}

FakeJackServer::Client* FakeJackServer::use (jack_client_t* handle, const char* call)
{
    auto& client = clientOf (handle);

    // The call is still noted for a freed client, before null is answered.
    if (jackdsLibrary && client.shutDown)
        callsAfterShutdown.add (call);

    return client.freed ? nullptr : &client;
}

std::unique_ptr<Port> FakeJackServer::makePort (Client& owner, const juce::String& shortName, unsigned long flags)
{
    auto port = std::make_unique<Port>();
    port->owner = &owner;
    port->name = owner.name + ":" + shortName;
    port->flags = flags;
    return port;
}

FakeJackServer::Port* FakeJackServer::findPort (const juce::String& fullName) const
{
    for (auto& client : clients)
        for (auto& port : client->ports)
            if (port->name == fullName)
                return port.get();
    return nullptr;
}

void FakeJackServer::graphChanged (const char* clientName, bool registered)
{
    // Notices reach a client only while it is active, as with jackd and PipeWire's library.
    for (auto& client : clients)
    {
        // Only our clients that are active and not shut down get notices. Port notices carry port
        // id 0.
        if (! client->ours || client->shutDown || ! client->active)
            continue;
        if (auto& s = client->clientRegistration; s.function != nullptr)
            s.function (clientName, registered ? 1 : 0, s.arg);
        if (auto& s = client->portRegistration; s.function != nullptr)
            s.function (0, registered ? 1 : 0, s.arg);
    }
}

void FakeJackServer::addClient (const juce::String& name, const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    auto client = std::make_unique<Client>();
    client->name = name;
    for (const auto& port : inputs)
        client->ports.push_back (makePort (*client, port, JackPortIsInput));
    for (const auto& port : outputs)
        client->ports.push_back (makePort (*client, port, JackPortIsOutput));
    clients.push_back (std::move (client));
    // The notice goes out after the client and its ports are in the list.
    graphChanged (name.toRawUTF8(), true);
}

void FakeJackServer::removeClient (const juce::String& name)
{
    // Only clients added by the test can be removed this way, never the process's own.
    const auto found = std::find_if (clients.begin(), clients.end(), [&] (auto& c) { return c->name == name && ! c->ours; });
    if (found == clients.end())
        return;
    connections.erase (std::remove_if (connections.begin(), connections.end(), [&] (auto& link) {
        return link.first.startsWith (name + ":") || link.second.startsWith (name + ":");
    }), connections.end());
    clients.erase (found);
    graphChanged (name.toRawUTF8(), false);
}

void FakeJackServer::stop()
{
    running = false;

    for (auto& client : clients)
    {
        if (! client->ours || client->shutDown)
            continue;
        // The active state is read before it is cleared, because PipeWire mode notifies only
        // clients that were active.
        const bool wasActive = client->active;
        client->shutDown = true;
        client->active = false;
        // jackd calls only the informative notice where a client set it, active or not;
        // PipeWire's library only the plain one, and only to a client that is active.
        if (jackdsLibrary && client->infoShutdown.function != nullptr)
            client->infoShutdown.function (JackServerError, "JACK server has been closed", client->infoShutdown.arg);
        else if (jackdsLibrary || wasActive)
            if (client->shutdown.function != nullptr)
                client->shutdown.function (client->shutdown.arg);
    }

    // Other clients and all connections go; our clients stay, marked shut down, so the process's
    // handles stay valid.
    clients.erase (std::remove_if (clients.begin(), clients.end(), [] (auto& c) { return ! c->ours; }), clients.end());
    connections.clear();
}

void FakeJackServer::giveUpOnOwnClients()
{
    for (auto& client : clients)
        if (client->ours)
            client->givenUp = true;
}

void FakeJackServer::restart()
{
    // Clients shut down earlier stay shut down; only new opens succeed.
    running = true;
}

int FakeJackServer::runCycle (int frames, float level)
{
    int ran = 0;

    for (auto& client : clients)
    {
        if (! client->ours || ! client->active || client->process.function == nullptr)
            continue;

        // Input ports get `level` and outputs are zeroed before the callback, so written() shows
        // only what this cycle wrote.
        for (auto& port : client->ports)
            std::fill (port->buffer.begin(), port->buffer.begin() + frames, (port->flags & JackPortIsInput) ? level : 0.0f);

        // Called on the caller's thread, one client after another in list order.
        client->process.function ((jack_nframes_t) frames, client->process.arg);
        ++ran;
    }

    return ran;
}

void FakeJackServer::reportXRun()
{
    // Unlike the other notices, xruns reach every client of ours, including idle and shut-down
    // ones.
    for (auto& client : clients)
        if (client->ours && client->xrun.function != nullptr)
            client->xrun.function (client->xrun.arg);
}

void FakeJackServer::holdClock (bool held)
{
    // Cleared first, so getTime() below reads the machine's clock and not an earlier held value.
    heldClockUs = 0;

    if (held)
        heldClockUs = getTime();
}

void FakeJackServer::freewheel (bool starting)
{
    for (auto& client : clients)
        if (client->ours && client->active && client->freewheel.function != nullptr)
            client->freewheel.function (starting ? 1 : 0, client->freewheel.arg);
}

const std::vector<float>& FakeJackServer::written (const juce::String& portName) const
{
    // An unknown port returns this static empty vector, so the returned reference is always valid.
    static const std::vector<float> none;
    auto* port = findPort (portName);
    return port != nullptr ? port->buffer : none;
}

juce::StringArray FakeJackServer::getConnections() const
{
    juce::StringArray list;
    // Each connection is written as "from>to".
    for (const auto& [from, to] : connections)
        list.add (from + ">" + to);
    return list;
}

int FakeJackServer::getOwnPorts() const
{
    int count = 0;
    for (auto& client : clients)
        if (client->ours)
            count += (int) client->ports.size();
    return count;
}

bool FakeJackServer::isActive (const juce::String& clientName) const
{
    // The first client with the name decides; an unknown name answers false.
    for (auto& client : clients)
        if (client->name == clientName)
            return client->active;
    return false;
}

} // namespace brindle::test
