#pragma once

#include "JackFunctions.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace brindle
{

/** The process's one client of a JACK server (PipeWire's JACK, or jackd). The device type lists
    the server's clients through it, and the route's device registers its ports on it and runs
    on its cycle, so that no client of the process comes and goes around a route. (PipeWire's
    JACK library shuts a client down on any error its core reports, even the one for binding an
    object that has just gone; short-lived clients of the process's own, opened for listing while
    a route's client started, were such objects.)

    open() makes it; it is closed when its last holder lets go. The server may shut it down at
    any time (the server stopped, or its library gave up on the client): hasShutDown() then
    says so, and once the library told it so, the client asks the library only what the library
    can still take of it (JackFunctions::afterShutdown): with jackd's library nothing at all, not
    even the close. Such a client is kept for the rest of the run instead (the library frees its
    own side at the next open): one small object for each time a server went away.

    jackd's library marks its server gone for the whole process before it tells a client, and
    frees every client of a server that went at the next open: the process keeps to one client of
    the library at a time (JackDeviceType's), so that no open comes between the two.

    Threading: open, close and every question on the message thread. The library calls the
    process callback on its real-time thread, which hands the cycle to the Processor set while
    the client was inactive; it calls the shutdown, xrun, freewheel and registration callbacks on
    threads of its own, which only set atomics here and post one message (onChanged). The client
    is freed, and a processor let go, only once no library thread is inside one of its callbacks;
    and no library thread is cancelled inside one (jackd's library cancels its threads when a
    client closes, and a thread cancelled while it posts a message would end the process). */
class JackClient
{
public:
    /** What runs the client's cycles: one at a time, set only while the client is inactive. */
    struct Processor
    {
        virtual ~Processor() = default;

        /** [the library's real-time thread] One cycle of `frames` frames. */
        virtual void processCycle (jack_nframes_t frames) noexcept = 0;
    };

    /** [message thread] A client named `name` (the server may make it unique), never starting a
        server; null when no server accepts it or the functions are not all there. */
    static std::shared_ptr<JackClient> open (const JackFunctions& functions, const char* name);

    ~JackClient();

    const JackFunctions& functions() const noexcept { return jack; }

    /** The name the server gave this client. */
    const juce::String& getName() const noexcept { return name; }

    /** [any thread] The server shut the client down; it will run no more cycles. */
    bool hasShutDown() const noexcept { return shutDown.load(); }

    /** [any thread] Grows whenever a client or a port comes or goes in the server's graph. */
    std::uint64_t getGraphChanges() const noexcept { return graphChanges.load(); }

    /** [any thread] The cycles the server reported late since the client opened. */
    int getXRuns() const noexcept { return xruns.load (std::memory_order_relaxed); }

    /** [any thread] The server runs its cycles as fast as it can (it renders to a file, say),
        not in real time. */
    bool isFreewheeling() const noexcept { return freewheeling.load(); }

    /** [message thread] Called, on the message thread, after the graph changed or the client
        was shut down; several changes may come as one call. */
    std::function<void()> onChanged;

    /** [message thread] "client:port" names of the server's ports with all of `flags`, in the
        server's order; none once the client was shut down. */
    juce::StringArray findPorts (unsigned long flags) const;

    /** [message thread] The server's rate and cycle length; 0 once the client was shut down. */
    double getSampleRate() const;
    int getBufferSize() const;

    /** [message thread] Joins the server's graph with `processor` running its cycles; false when
        the server refuses, and the client counts as shut down from then on. */
    bool activate (Processor& processor);

    /** [message thread] Leaves the graph; once this returns no cycle runs. */
    void deactivate();

    /** [message thread] A port of ours ("short" name), or null once the client was shut down. */
    jack_port_t* registerPort (const juce::String& shortName, unsigned long flags);

    /** [message thread] Lets go of a port of ours, where the library can still take it. */
    void unregisterPort (jack_port_t* port);

    /** [message thread] Connects two ports by their full names: 0, EEXIST where they already were,
        another error otherwise (always once the client was shut down). */
    int connect (const juce::String& source, const juce::String& destination);

    /** [message thread] Whether the server has a port of this full name now; false once the client
        was shut down. */
    bool hasPort (const juce::String& fullName) const;

    bool isActive() const noexcept { return active; }

private:
    explicit JackClient (const JackFunctions& functions);

    // Opens the library's side of the client; false where no server takes it.
    bool openHandle (const char* name);
    static constexpr int openAttempts = 3;

    // The shared pointer's deleter: deletes the client, or keeps it where the library must not be
    // asked to close it.
    static void letGo (JackClient* client);

    // Whether a call on the handle may still be made: always while the server keeps the client,
    // and afterwards only with a library that takes it.
    bool libraryTakesCalls() const noexcept;

    void waitUntilNoCallbackRuns() const;

    static int processCallback (jack_nframes_t frames, void* self);
    static void shutdownCallback (void* self);
    static void infoShutdownCallback (jack_status_t, const char*, void* self);
    static int xrunCallback (void* self);
    static void freewheelCallback (int starting, void* self);
    static void clientRegistrationCallback (const char*, int, void* self);
    static void portRegistrationCallback (jack_port_id_t, int, void* self);

    void graphChanged() noexcept;

    // Runs `body` for one of the library's callbacks, counted in callbacksInside, so that the
    // client is not freed nor a processor let go under it (jackd calls the shutdown notice on the
    // client's own thread, which the close does not wait for), and with the thread's cancellation
    // held off until the body is done.
    template <typename Body>
    static void inCallback (void* self, Body&& body);

    // Carries a change from the library's threads to the message thread.
    struct ChangeRelay final : juce::AsyncUpdater
    {
        explicit ChangeRelay (JackClient& owner) : client (owner) {}
        void handleAsyncUpdate() override;
        JackClient& client;
    };

    const JackFunctions& jack;
    jack_client_t* client = nullptr;              // set once, by openHandle()
    juce::String name;
    bool active = false;
    std::atomic<Processor*> processor { nullptr };    // written only while inactive
    std::atomic<bool> shutDown { false };
    std::atomic<bool> serverWent { false };         // the library's own notice, not a refused activation
    std::atomic<std::uint64_t> graphChanges { 0 };
    std::atomic<int> xruns { 0 };
    std::atomic<bool> freewheeling { false };
    std::atomic<int> callbacksInside { 0 };         // the library's threads inside ours
    ChangeRelay relay { *this };

    JackClient (const JackClient&) = delete;
    JackClient& operator= (const JackClient&) = delete;
};

} // namespace brindle
