#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <functional>
#include <vector>

namespace brindle::test
{

/** jackd, JACK's own server, as a test starts it: a daemon (as a desktop runs it) with its dummy
    driver (no sound card) at 48 kHz and 256 frames, under a server name of the test process's own (JACK_DEFAULT_SERVER, set for this
    process and every program it starts), so that runs never meet. It can be ended as a person
    ends it (SIGTERM: the server tells its clients) or as a crash does (SIGKILL), and started
    again. The clients the test starts on it (the jack_signal tool) end with it: one the server
    went from may hang, so each is ended, and what a killed server leaves in /dev/shm under its
    name is removed, or the next start may fail.

    Threading: the test's thread. */
class JackdServer
{
public:
    /** `tool` is the jack_signal program's path, `daemonScript` tests/support/daemon.sh's: the
        server runs as a daemon, outside this process's tree. */
    JackdServer (juce::String tool, juce::String daemonScript);
    ~JackdServer();

    const juce::String& getName() const noexcept { return name; }

    /** Starts the server; true once a client can reach it (within 30 s). `meanwhile` runs again
        and again while it starts. */
    bool start (const std::function<void()>& meanwhile = {});

    /** Ends the server with `signal`, then every client started on it; returns once all ended. */
    void end (int signal);

    bool isRunning() const noexcept { return server > 0; }

    /** jack_signal play NAME WAV: a client playing the WAV's two channels on NAME:out_1/out_2;
        true once the server lists its ports (within 30 s). */
    bool startPlayer (const juce::String& clientName, const juce::File& wav);

    /** jack_signal record NAME FILE CHANNELS PORTS...: true once the server lists its ports. */
    bool startRecorder (const juce::String& clientName, const juce::File& file, int channels, const juce::StringArray& ports);

    /** Ends one client started here (the one of that name) with `signal`. */
    void endClient (const juce::String& clientName, int signal);

    /** Whether the server lists a port of this name now (asked through jack_lsp, a process of
        its own, so that this process's clients are never more than the test's). */
    bool listsPort (const juce::String& portName) const;

    /** A 32-bit float stereo WAV of `seconds` of a sine at `hz` (its right channel at half level). */
    static void writeSineWav (const juce::File& file, double hz, double seconds);

private:
    struct Client
    {
        juce::String name;
        pid_t pid = 0;
    };

    pid_t spawn (const juce::StringArray& args) const;
    bool startClient (const juce::String& clientName, const juce::StringArray& args, const juce::String& portToWaitFor);
    void removeLeftovers() const;
    juce::File logFile() const;     // what the programs started here print

    const juce::String tool, daemonScript;
    const juce::String name;
    pid_t server = 0;
    std::vector<Client> clients;
};

} // namespace brindle::test
