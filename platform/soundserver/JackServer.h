#pragma once

#include <juce_core/juce_core.h>

namespace brindle
{

/** Questions to a JACK server (PipeWire's JACK, or jackd): whether one answers, and which of
    its clients are a sink's monitor, whose outputs are the sink's "monitor_" ports, carrying what
    is played into the sink. Under PipeWire's JACK every sink is one client
    with "playback_" inputs and "monitor_" outputs, so the framework's JACK type lists it both as
    an output and, for its monitor, as an input of the same name.

    Asks the server directly, through the JACK library the framework's JACK type loaded (or
    would load), with a short-lived client of its own that never starts a server.

    Threading: message thread; no state. */
struct JackServer
{
    /** True when a JACK server accepts a client now. */
    static bool answers();

    /** The client names, in the server's port order, each once; empty when no JACK server
        answers or no library is there. */
    static juce::StringArray findMonitorClients();
};

} // namespace brindle
