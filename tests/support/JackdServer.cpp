#include "JackdServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace brindle::test
{
namespace
{
// Whether `pid` has ended: reaped here where it is a child of this process; gone, or a zombie of
// its own parent's, where it is not (the server runs as a daemon).
bool hasEnded (pid_t pid)
{
    int status = 0;
    const auto result = ::waitpid (pid, &status, WNOHANG);
    if (result == pid)
        return true;
    if (result == 0)
        return false;
    if (::kill (pid, 0) != 0)
        return errno == ESRCH;
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf (") ", false, false).startsWithChar ('Z');
}

// Waits up to `timeoutMs` for `pid` to end; true once it has.
bool ended (pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! hasEnded (pid))
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

void endProcess (pid_t pid, int signal, int graceMs)
{
    ::kill (pid, signal);
    if (! ended (pid, graceMs))
    {
        ::kill (pid, SIGKILL);
        ended (pid, 60000);
    }
}
} // namespace

JackdServer::JackdServer (juce::String toolPath, juce::String daemonScriptPath)
    : tool (std::move (toolPath)), daemonScript (std::move (daemonScriptPath)),
      name ("duzezavure-test-" + juce::String ((int) ::getpid()))
{
    ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
}

JackdServer::~JackdServer()
{
    if (server > 0)
        end (SIGTERM);

    // What the server and the clients said is shown where the test failed.
    if (::testing::Test::HasFailure())
        std::fprintf (stderr, "what jackd %s and its clients printed:\n%s\n", name.toRawUTF8(),
                      logFile().loadFileAsString().getLastCharacters (4000).toRawUTF8());
    logFile().deleteFile();
    logFile().withFileExtension ("pid").deleteFile();
}

juce::File JackdServer::logFile() const
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".log");
}

pid_t JackdServer::spawn (const juce::StringArray& args) const
{
    std::vector<std::string> strings;
    for (const auto& arg : args)
        strings.push_back (arg.toStdString());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // What the programs print goes to a log of this server's: a start that fails shows it.
    const auto log = logFile().getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int result = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    return result == 0 ? pid : 0;
}

bool JackdServer::start (const std::function<void()>& meanwhile)
{
    jassert (server == 0);
    // A daemon, as a desktop runs it, outside this process's tree (tests/support/daemon.sh says why).
    const auto pidFile = logFile().withFileExtension ("pid");
    const auto launcher = spawn ({ daemonScript, pidFile.getFullPathName(), logFile().getFullPathName(), juce::String ((int) ::getpid()),
                                   "jackd", "-d", "dummy", "-r", "48000", "-p", "256" });
    if (launcher <= 0 || ! ended (launcher, 30000))
        return false;

    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (server == 0 && pidFile.existsAsFile())
            server = pidFile.loadFileAsString().getIntValue();
        if (server > 0 && hasEnded (server))
            break;
        if (meanwhile)
            meanwhile();
        if (server > 0 && listsPort ("system:playback_1"))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    std::fprintf (stderr, "jackd %s did not start\n", name.toRawUTF8());
    end (SIGKILL);
    return false;
}

void JackdServer::end (int signal)
{
    if (server > 0)
        endProcess (server, signal, 20000);
    server = 0;

    // A client of a server that went may hang instead of ending.
    for (const auto& client : clients)
        endProcess (client.pid, SIGTERM, 2000);
    clients.clear();

    removeLeftovers();
}

void JackdServer::removeLeftovers() const
{
    // A server ended by force leaves its socket and its clients' semaphores, named after it.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/dev/shm"), false, "jack*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile().getFileName();
        if (file.startsWith ("jack_" + name + "_") || (file.startsWith ("jack_sem.") && file.contains ("_" + name + "_")))
            ::unlink (entry.getFile().getFullPathName().toRawUTF8());
    }
}

bool JackdServer::startClient (const juce::String& clientName, const juce::StringArray& args, const juce::String& portToWaitFor)
{
    // jackd refuses a new client now and then where its wait for another client's answer was cut
    // short (a stall of the tests' own, which stops and continues the server): started again.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto pid = spawn (args);
        if (pid <= 0)
            return false;
        clients.push_back ({ clientName, pid });

        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            if (listsPort (portToWaitFor))
                return true;
            if (ended (pid, 0))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        if (! ended (pid, 0))
            return false;
        clients.pop_back();     // reaped
    }
    return false;
}

bool JackdServer::startPlayer (const juce::String& clientName, const juce::File& wav)
{
    return startClient (clientName, { tool, "play", clientName, wav.getFullPathName() }, clientName + ":out_1");
}

bool JackdServer::startRecorder (const juce::String& clientName, const juce::File& file, int channels, const juce::StringArray& ports)
{
    juce::StringArray args { tool, "record", clientName, file.getFullPathName(), juce::String (channels) };
    args.addArray (ports);
    return startClient (clientName, args, clientName + ":in_1");
}

void JackdServer::endClient (const juce::String& clientName, int signal)
{
    for (auto it = clients.begin(); it != clients.end(); ++it)
    {
        if (it->name == clientName)
        {
            endProcess (it->pid, signal, 5000);
            clients.erase (it);
            return;
        }
    }
}

bool JackdServer::listsPort (const juce::String& portName) const
{
    juce::ChildProcess lsp;
    if (! lsp.start (juce::StringArray { "jack_lsp", "-s", name }, juce::ChildProcess::wantStdOut))
        return false;
    // Its list is short enough to wait in the pipe until it has ended; a jack_lsp stuck on a server
    // that is going counts as no list.
    if (! lsp.waitForProcessToFinish (10000))
    {
        lsp.kill();
        return false;
    }
    return juce::StringArray::fromLines (lsp.readAllProcessOutput()).contains (portName);
}

void JackdServer::writeSineWav (const juce::File& file, double hz, double seconds)
{
    const int rate = 48000;
    const int frames = (int) (seconds * rate);
    juce::MemoryOutputStream data;
    for (int f = 0; f < frames; ++f)
    {
        const auto value = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * f / rate));
        data.writeFloat (value);
        data.writeFloat (value * 0.5f);
    }

    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt ((int) (36 + data.getDataSize()));
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (3);          // IEEE float
    wav.writeShort (2);
    wav.writeInt (rate);
    wav.writeInt (rate * 8);
    wav.writeShort (8);
    wav.writeShort (32);
    wav.write ("data", 4);
    wav.writeInt ((int) data.getDataSize());
    wav << data;
    file.replaceWithData (wav.getData(), wav.getDataSize());
}

} // namespace brindle::test
