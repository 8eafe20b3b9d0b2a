#include "JackServer.h"

#include <jack/jack.h>

#include <dlfcn.h>

namespace brindle
{
namespace
{
// The few JACK functions needed, looked up in the library the framework uses: by its name,
// which the loader answers with the library already loaded under that name.
struct JackFunctions
{
    decltype (&jack_client_open) clientOpen = nullptr;
    decltype (&jack_client_close) clientClose = nullptr;
    decltype (&jack_get_ports) getPorts = nullptr;
    decltype (&jack_free) free = nullptr;

    static const JackFunctions& get()
    {
        static const JackFunctions functions = load();
        return functions;
    }

    bool available() const noexcept { return clientOpen && clientClose && getPorts && free; }

private:
    static JackFunctions load()
    {
        JackFunctions f;
        void* library = ::dlopen ("libjack.so.0", RTLD_LAZY);   // never closed, like the framework's
        if (library == nullptr)
            return f;
        f.clientOpen = reinterpret_cast<decltype (f.clientOpen)> (::dlsym (library, "jack_client_open"));
        f.clientClose = reinterpret_cast<decltype (f.clientClose)> (::dlsym (library, "jack_client_close"));
        f.getPorts = reinterpret_cast<decltype (f.getPorts)> (::dlsym (library, "jack_get_ports"));
        f.free = reinterpret_cast<decltype (f.free)> (::dlsym (library, "jack_free"));

        // Without a server, every scan's attempt to connect would print to stderr (the
        // framework's devices route their own messages elsewhere): the questions asked here and
        // the framework's scans are quiet.
        using MessageFunction = void (*) (void (*) (const char*));
        for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
            if (auto set = reinterpret_cast<MessageFunction> (::dlsym (library, name)))
                set ([] (const char*) {});
        return f;
    }
};

constexpr const char* monitorPortPrefix = "monitor_";
} // namespace

bool JackServer::answers()
{
    const auto& jack = JackFunctions::get();
    if (! jack.available())
        return false;

    jack_status_t status {};
    jack_client_t* client = jack.clientOpen ("Duzezavure-probe", JackNoStartServer, &status);
    if (client == nullptr)
        return false;
    jack.clientClose (client);
    return true;
}

juce::StringArray JackServer::findMonitorClients()
{
    const auto& jack = JackFunctions::get();
    if (! jack.available())
        return {};

    jack_status_t status {};
    jack_client_t* client = jack.clientOpen ("Duzezavure-ports", JackNoStartServer, &status);
    if (client == nullptr)
        return {};

    // A client is a monitor when every output it has is a monitor port: one that also captures
    // (a card's input, say) would hand over more than what is played into the sink.
    juce::StringArray clients, capturing;
    if (const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
    {
        for (auto** port = ports; *port != nullptr; ++port)
        {
            // "client:port", split at the first colon as the framework's JACK type splits it.
            const auto name = juce::String::fromUTF8 (*port);
            const auto clientName = name.upToFirstOccurrenceOf (":", false, false);
            if (name.fromFirstOccurrenceOf (":", false, false).startsWith (monitorPortPrefix))
                clients.addIfNotAlreadyThere (clientName);
            else
                capturing.addIfNotAlreadyThere (clientName);
        }
        jack.free (ports);
    }
    for (const auto& name : capturing)
        clients.removeString (name);

    jack.clientClose (client);
    return clients;
}

} // namespace brindle
