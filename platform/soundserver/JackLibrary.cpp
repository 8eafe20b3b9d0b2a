/*
 * Finds PipeWire's JACK library in known folders and checks for a PipeWire server by connecting to
 * its socket. When both are present, it loads that library into the process and keeps the handle.
 * The kept handle is the state shared with serverIdentity(), so serverIdentity() gives a non-empty
 * answer only after preferPipeWire() has loaded the library. A server is identified by the device
 * and inode of its socket file.
 */
#include "JackLibrary.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace brindle
{
namespace
{
// Debian's multiarch folder for this build's architecture.
const char* multiarchTriplet()
{
   #if defined (__x86_64__)
    return "x86_64-linux-gnu";
   #elif defined (__aarch64__)
    return "aarch64-linux-gnu";
   #elif defined (__i386__)
    return "i386-linux-gnu";
   #elif defined (__arm__)
    return "arm-linux-gnueabihf";
   #else
    // On an unknown architecture the result is empty, and findPipeWireLibrary skips the multiarch
    // folder.
    return "";
   #endif
}

// Where a PipeWire client looks for its server: PipeWire's own variables first, then the
// user's runtime folder.
juce::String pipeWireSocketPath()
{
    const auto env = [] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };

    auto remote = env ("PIPEWIRE_REMOTE");
    if (remote.isEmpty())
        remote = "pipewire-0";
    // An absolute PIPEWIRE_REMOTE is used as it stands. A bare name is joined to a folder: with
    // only XDG_RUNTIME_DIR=/run/user/1000 set, the path is /run/user/1000/pipewire-0.
    if (remote.startsWithChar ('/'))
        return remote;

    for (const auto* variable : { "PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR" })
        if (const auto folder = env (variable); folder.isNotEmpty())
            return folder + "/" + remote;

    // With neither folder variable set, the path is empty, and socketAnswers rejects it.
    return {};
}

bool socketAnswers (const juce::String& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto utf8 = path.toStdString();
    // sun_path must hold the path and its terminator, so a path that would not fit is refused
    // rather than cut short.
    if (utf8.empty() || utf8.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, utf8.c_str(), utf8.size() + 1);

    // SOCK_CLOEXEC keeps the descriptor out of any program this process execs.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A successful connect means something listens on the socket; nothing is sent, and the socket
    // is closed at once.
    const bool connected = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return connected;
}
} // namespace

juce::File JackLibrary::findPipeWireLibrary()
{
    const juce::String triplet (multiarchTriplet());
    juce::StringArray folders;
    if (triplet.isNotEmpty())
        folders.add ("/usr/lib/" + triplet + "/pipewire-0.3/jack");
    // The folders are searched in order, multiarch first, and the first existing libjack.so.0
    // wins.
    folders.addArray ({ "/usr/lib64/pipewire-0.3/jack", "/usr/lib/pipewire-0.3/jack" });

    for (const auto& folder : folders)
        if (const juce::File library (folder + "/libjack.so.0"); library.existsAsFile())
            return library;

    return {};
}

bool JackLibrary::pipeWireIsRunning()
{
    return socketAnswers (pipeWireSocketPath());
}

namespace
{
void* pipeWireHandle = nullptr;   // kept for the whole run: clients may live as long
} // namespace

bool JackLibrary::preferPipeWire()
{
    // Once the library is loaded, this returns true without asking the server again.
    if (pipeWireHandle != nullptr)
        return true;

    const auto library = findPipeWireLibrary();
    // Both the library file and an answering server are needed; either one missing leaves the
    // process on the usual libjack.
    if (library == juce::File() || ! pipeWireIsRunning())
        return false;

    // RTLD_NOW binds every symbol at once, so a broken library fails here rather than at some
    // later call.
    pipeWireHandle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_GLOBAL);
    return pipeWireHandle != nullptr;
}

juce::String JackLibrary::serverIdentity()
{
    // Empty when PipeWire's library was never loaded or no server answers, so such a client is
    // never judged against a PipeWire server.
    if (pipeWireHandle == nullptr || ! pipeWireIsRunning())
        return {};

    struct stat socket {};
    if (::stat (pipeWireSocketPath().toRawUTF8(), &socket) != 0)
        return {};

    // Device and inode in decimal, joined by a colon; a stat failure gives empty instead.
    return juce::String ((juce::uint64) socket.st_dev) + ":" + juce::String ((juce::uint64) socket.st_ino);
}

} // namespace brindle
