#pragma once

#include <jack/jack.h>

namespace brindle
{

/** The JACK functions this program calls, as one table: those of the JACK library the process
    loads (JackLibrary picks PipeWire's where PipeWire runs), or, in tests, those of a fake
    server. Nothing here links against a JACK library; a member is null where the library lacks
    the function.

    Threading: a table does not change once made; its functions keep JACK's own rules. */
struct JackFunctions
{
    decltype (&jack_client_open) clientOpen = nullptr;
    decltype (&jack_client_close) clientClose = nullptr;
    decltype (&jack_get_client_name) getClientName = nullptr;
    decltype (&jack_activate) activate = nullptr;
    decltype (&jack_deactivate) deactivate = nullptr;
    decltype (&jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&jack_on_shutdown) onShutdown = nullptr;
    decltype (&jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype (&jack_set_xrun_callback) setXRunCallback = nullptr;
    decltype (&jack_set_freewheel_callback) setFreewheelCallback = nullptr;
    decltype (&jack_set_client_registration_callback) setClientRegistrationCallback = nullptr;
    decltype (&jack_set_port_registration_callback) setPortRegistrationCallback = nullptr;
    decltype (&jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&jack_get_buffer_size) getBufferSize = nullptr;
    decltype (&jack_get_ports) getPorts = nullptr;
    decltype (&jack_free) free = nullptr;
    decltype (&jack_port_register) portRegister = nullptr;
    decltype (&jack_port_unregister) portUnregister = nullptr;
    decltype (&jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&jack_port_name) portName = nullptr;
    decltype (&jack_port_by_name) portByName = nullptr;
    decltype (&jack_connect) connect = nullptr;
    decltype (&jack_get_time) getTime = nullptr;

    /** What may still be done with a client once its server shut it down, which differs from one
        library to the other:
        - `close`: PipeWire's library takes the deactivation, the ports' unregistration and the
          close, and needs them, or our node stays in the server's graph;
        - `leaveAlone`: jackd's library takes none of them. At the next client open, it closes
          and frees every client of a server that went, by itself; a call on such a client
          afterwards reads freed memory (jack_deactivate, jack_port_unregister and
          jack_client_close each end the process). So the client is never touched again.
        A library this program does not know is left alone: one client kept is better than a
        crash. */
    enum class AfterShutdown { close, leaveAlone };
    AfterShutdown afterShutdown = AfterShutdown::leaveAlone;

    /** True when every member is there: a library that lacks any of them is not used at all. */
    bool available() const noexcept;

    /** The functions of the JACK library the process loads ("libjack.so.0", which the loader
        answers with the library already loaded under that name), looked up once; all null where
        there is no such library. The library's own messages (a scan without a server prints one
        each time) are silenced. */
    static const JackFunctions& library();
};

} // namespace brindle
