#pragma once

#include <juce_core/juce_core.h>

namespace brindle
{

/** Which JACK library the framework's JACK device type finds.

    The framework opens "libjack.so.0" by name the first time its JACK type scans. Where
    PipeWire runs, the library that reaches it is PipeWire's own, which its package keeps out
    of the loader's path (in the multiarch library folder's pipewire-0.3/jack/) and which its
    `pw-jack` wrapper puts on LD_LIBRARY_PATH. Loading that library by its full path first does
    the same for this process alone: the loader then answers the framework's request by name
    with the library already loaded under that name. Without PipeWire, JACK's own library is
    left to be found as usual.

    Threading: message thread, before the device types are first scanned. */
struct JackLibrary
{
    /** PipeWire's JACK library on this machine, or none. */
    static juce::File findPipeWireLibrary();

    /** Whether a PipeWire server answers on the socket its clients would use. */
    static bool pipeWireIsRunning();

    /** Loads PipeWire's JACK library when PipeWire runs and the library is there; true when it
        is loaded now (or was already). Idempotent. */
    static bool preferPipeWire();

    /** Which PipeWire server the process's JACK clients reach, where they reach one through
        PipeWire's library: its socket's device and inode, a new one for every start of the
        server; empty where no such server listens, or the library is not PipeWire's. (PipeWire's
        library tells a client that is not running a route nothing, not even that its server
        went: a client kept from before reaches nothing, and lists what it knew then.) */
    static juce::String serverIdentity();
};

} // namespace brindle
