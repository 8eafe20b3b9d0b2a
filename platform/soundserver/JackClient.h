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
    says so, and the client is good for nothing but closing.

    Threading: open, close and every question on the message thread. The library calls the
    process callback on its real-time thread, which hands the cycle to the Processor set while
    the client was inactive; it calls the shutdown, xrun, freewheel and registration callbacks on
    threads of its own, which only set atomics here and post one message (onChanged). The client
    is freed only once no library thread is inside one of its callbacks. */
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
    jack_client_t* handle() const noexcept { return client; }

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

    bool isActive() const noexcept { return active; }

private:
    JackClient (const JackFunctions& functions, jack_client_t* client);

    static int processCallback (jack_nframes_t frames, void* self);
    static void shutdownCallback (void* self);
    static void infoShutdownCallback (jack_status_t, const char*, void* self);
    static int xrunCallback (void* self);
    static void freewheelCallback (int starting, void* self);
    static void clientRegistrationCallback (const char*, int, void* self);
    static void portRegistrationCallback (jack_port_id_t, int, void* self);

    void graphChanged() noexcept;

    // Counts a library thread inside one of our callbacks, so that the client is not freed under
    // it: jackd calls the shutdown notice on the client's own thread, which the close does not
    // wait for.
    struct Inside
    {
        explicit Inside (JackClient& c) noexcept : client (c) { client.callbacksInside.fetch_add (1); }
        ~Inside() { client.callbacksInside.fetch_sub (1); }
        JackClient& client;
    };

    // Carries a change from the library's threads to the message thread.
    struct ChangeRelay final : juce::AsyncUpdater
    {
        explicit ChangeRelay (JackClient& owner) : client (owner) {}
        void handleAsyncUpdate() override;
        JackClient& client;
    };

    const JackFunctions& jack;
    jack_client_t* const client;
    juce::String name;
    bool active = false;
    std::atomic<Processor*> processor { nullptr };    // written only while inactive
    std::atomic<bool> shutDown { false };
    std::atomic<std::uint64_t> graphChanges { 0 };
    std::atomic<int> xruns { 0 };
    std::atomic<bool> freewheeling { false };
    std::atomic<int> callbacksInside { 0 };         // the library's threads inside ours
    ChangeRelay relay { *this };

    JackClient (const JackClient&) = delete;
    JackClient& operator= (const JackClient&) = delete;
};

} // namespace brindle
