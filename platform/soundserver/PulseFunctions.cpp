/*
 * Loads the PulseAudio client library at run time and fills the function table from it, once per
 * process. library() builds the table on its first call through load(), which opens the library
 * and looks each function up by name. available() tells whether every lookup found its function,
 * and a missing library leaves every member null.
 */
#include "PulseFunctions.h"

#include <dlfcn.h>

namespace brindle
{
namespace
{
template <typename Function>
void lookUp (void* library, const char* name, Function& function)
{
    // dlsym gives null for a name the library lacks, so that member stays null and available()
    // turns false.
    function = reinterpret_cast<Function> (::dlsym (library, name));
}

PulseFunctions load()
{
    PulseFunctions f;
    void* library = ::dlopen ("libpulse.so.0", RTLD_LAZY);   // never closed: the plug-in holds it too

    if (library == nullptr)
        return f;

    lookUp (library, "pa_mainloop_new", f.mainloopNew);
    lookUp (library, "pa_mainloop_free", f.mainloopFree);
    lookUp (library, "pa_mainloop_get_api", f.mainloopGetApi);
    lookUp (library, "pa_mainloop_iterate", f.mainloopIterate);
    lookUp (library, "pa_context_new", f.contextNew);
    lookUp (library, "pa_context_connect", f.contextConnect);
    lookUp (library, "pa_context_disconnect", f.contextDisconnect);
    lookUp (library, "pa_context_get_state", f.contextGetState);
    lookUp (library, "pa_context_unref", f.contextUnref);
    return f;
}
} // namespace

bool PulseFunctions::available() const noexcept
{
    return mainloopNew && mainloopFree && mainloopGetApi && mainloopIterate
        && contextNew && contextConnect && contextDisconnect && contextGetState && contextUnref;
}

const PulseFunctions& PulseFunctions::library()
{
    // A function-local static, so the library is opened and searched on the first call only.
    static const PulseFunctions functions = load();
    return functions;
}

} // namespace brindle
