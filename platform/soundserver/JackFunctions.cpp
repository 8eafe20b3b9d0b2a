/*
 * Loads the JACK library once per process and fills the function table from it. Each function is
 * looked up by its symbol name, and a symbol the library lacks leaves its member null. The library
 * is tested for one symbol of PipeWire's own library, and the answer sets what may be done with a
 * client after shutdown. The library's error and info messages are switched off. library() keeps
 * the result in a function-local static, so every caller shares one table.
 */
#include "JackFunctions.h"

#include <dlfcn.h>

#include <initializer_list>

namespace brindle
{
namespace
{
template <typename Function>
void lookUp (void* library, const char* name, Function& function)
{
    // dlsym gives null for a symbol the library lacks, so that member stays null and available()
    // then reports false.
    function = reinterpret_cast<Function> (::dlsym (library, name));
}

// Whether `library` is PipeWire's JACK library: a client of PipeWire's own library, which it
// loads with it, wherever a distribution puts it (beside PipeWire's, or in place of jackd's).
bool isPipeWiresLibrary (void* library)
{
    // A handle given to dlsym also searches the libraries loaded as its dependencies, so this
    // finds "pw_init" when the JACK library links PipeWire's own.
    return ::dlsym (library, "pw_init") != nullptr;
}

JackFunctions load()
{
    JackFunctions f;
    // RTLD_LAZY binds each function at its first call, not at load time.
    void* library = ::dlopen ("libjack.so.0", RTLD_LAZY);   // never closed: clients may outlive any owner

    // Falls back to the unversioned name when no "libjack.so.0" is found.
    if (library == nullptr)
        library = ::dlopen ("libjack.so", RTLD_LAZY);

    // With no library, every member stays null and afterShutdown stays leaveAlone, so available()
    // is false.
    if (library == nullptr)
        return f;

    lookUp (library, "jack_client_open", f.clientOpen);
    lookUp (library, "jack_client_close", f.clientClose);
    lookUp (library, "jack_get_client_name", f.getClientName);
    lookUp (library, "jack_activate", f.activate);
    lookUp (library, "jack_deactivate", f.deactivate);
    lookUp (library, "jack_set_process_callback", f.setProcessCallback);
    lookUp (library, "jack_on_shutdown", f.onShutdown);
    lookUp (library, "jack_on_info_shutdown", f.onInfoShutdown);
    lookUp (library, "jack_set_xrun_callback", f.setXRunCallback);
    lookUp (library, "jack_set_freewheel_callback", f.setFreewheelCallback);
    lookUp (library, "jack_set_client_registration_callback", f.setClientRegistrationCallback);
    lookUp (library, "jack_set_port_registration_callback", f.setPortRegistrationCallback);
    lookUp (library, "jack_get_sample_rate", f.getSampleRate);
    lookUp (library, "jack_get_buffer_size", f.getBufferSize);
    lookUp (library, "jack_get_ports", f.getPorts);
    lookUp (library, "jack_free", f.free);
    lookUp (library, "jack_port_register", f.portRegister);
    lookUp (library, "jack_port_unregister", f.portUnregister);
    lookUp (library, "jack_port_get_buffer", f.portGetBuffer);
    lookUp (library, "jack_port_name", f.portName);
    lookUp (library, "jack_port_by_name", f.portByName);
    lookUp (library, "jack_connect", f.connect);
    lookUp (library, "jack_get_time", f.getTime);

    // Only a library with PipeWire's symbol gets `close`; any other JACK library is left alone
    // after shutdown.
    f.afterShutdown = isPipeWiresLibrary (library) ? JackFunctions::AfterShutdown::close
                                                   : JackFunctions::AfterShutdown::leaveAlone;

    using MessageFunction = void (*) (void (*) (const char*));
    // Each setter is optional and not checked by available(); the capture-less lambda converts to
    // the plain function pointer the setter takes.
    for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto set = reinterpret_cast<MessageFunction> (::dlsym (library, name)))
            set ([] (const char*) {});

    return f;
}
} // namespace

bool JackFunctions::available() const noexcept
{
    // afterShutdown is not checked; one null function makes the whole table unusable.
    return clientOpen && clientClose && getClientName && activate && deactivate && setProcessCallback
        && onShutdown && onInfoShutdown && setXRunCallback && setFreewheelCallback && setClientRegistrationCallback && setPortRegistrationCallback
        && getSampleRate && getBufferSize && getPorts && free && portRegister && portUnregister
        && portGetBuffer && portName && portByName && connect && getTime;
}

const JackFunctions& JackFunctions::library()
{
    // C++ initialises this static once, under a lock; a library installed after the first call is
    // not seen until the process restarts.
    static const JackFunctions functions = load();
    return functions;
}

} // namespace brindle
