#pragma once

#include <pulse/context.h>
#include <pulse/mainloop.h>

namespace brindle
{

/** The PulseAudio client functions this program calls, as one table, from the PulseAudio client
    library the process loads (the one PulseAudio's ALSA plug-in loads too): nothing here links
    against it, and a machine without it simply has no PulseAudio to watch. A member is null
    where the library lacks the function.

    Threading: a table does not change once made; its functions keep the library's own rules. */
struct PulseFunctions
{
    decltype (&pa_mainloop_new) mainloopNew = nullptr;
    decltype (&pa_mainloop_free) mainloopFree = nullptr;
    decltype (&pa_mainloop_get_api) mainloopGetApi = nullptr;
    decltype (&pa_mainloop_iterate) mainloopIterate = nullptr;
    decltype (&pa_context_new) contextNew = nullptr;
    decltype (&pa_context_connect) contextConnect = nullptr;
    decltype (&pa_context_disconnect) contextDisconnect = nullptr;
    decltype (&pa_context_get_state) contextGetState = nullptr;
    decltype (&pa_context_unref) contextUnref = nullptr;

    /** True when every member is there: a library that lacks any of them is not used at all. */
    bool available() const noexcept;

    /** The functions of "libpulse.so.0", looked up once; all null where there is no such library. */
    static const PulseFunctions& library();
};

} // namespace brindle
