// A client of a JACK server for the tests on jackd: one that plays a known signal, or one that
// records what reaches its inputs, frame for frame on the server's cycle.
//
//   jack_signal play NAME WAV
//       plays the two channels of WAV (32-bit float, as the tests write it) on NAME:out_1 and
//       NAME:out_2, over and over;
//   jack_signal record NAME FILE CHANNELS [PORT ...]
//       records NAME:in_1 ... NAME:in_CHANNELS into FILE (32-bit float, interleaved, no header),
//       written as it arrives; the PORTs given are connected to in_1, in_2, ... at the start
//       (others may be connected later, with jack_connect).
//
// Either runs until SIGTERM or SIGINT, or until the server goes: then it ends at once, with
// status 0, without a word to the server (whose library may take none after a shutdown), so that
// a server that was killed leaves no client of the tests hanging.
#include "platform/soundserver/JackFunctions.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::atomic<bool> endRequested { false };
std::atomic<bool> serverWent { false };

void requestEnd (int)
{
    endRequested = true;
}

void shutdownNotice (void*)
{
    serverWent = true;
}

/** A single-producer, single-consumer ring of samples: the cycle writes, the writer thread reads. */
class SampleRing
{
public:
    explicit SampleRing (size_t capacity) : samples (capacity) {}

    // [the cycle] false where the ring is full (the writer fell behind by seconds).
    bool push (const float* data, size_t count) noexcept
    {
        const auto write = written.load (std::memory_order_relaxed);
        if (write + count - read.load (std::memory_order_acquire) > samples.size())
            return false;
        for (size_t i = 0; i < count; ++i)
            samples[(write + i) % samples.size()] = data[i];
        written.store (write + count, std::memory_order_release);
        return true;
    }

    // [the writer] Everything pushed so far, appended to `out`.
    void drainTo (std::ofstream& out)
    {
        const auto from = read.load (std::memory_order_relaxed);
        const auto to = written.load (std::memory_order_acquire);
        for (auto i = from; i < to; ++i)
            out.write (reinterpret_cast<const char*> (&samples[i % samples.size()]), sizeof (float));
        out.flush();
        read.store (to, std::memory_order_release);
    }

private:
    std::vector<float> samples;
    std::atomic<size_t> written { 0 }, read { 0 };
};

struct Player
{
    const brindle::JackFunctions* jack = nullptr;
    jack_port_t* ports[2] {};
    std::vector<float> left, right;
    size_t position = 0;

    static int process (jack_nframes_t frames, void* self)
    {
        auto& p = *static_cast<Player*> (self);
        auto* l = static_cast<float*> (p.jack->portGetBuffer (p.ports[0], frames));
        auto* r = static_cast<float*> (p.jack->portGetBuffer (p.ports[1], frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            l[i] = p.left[p.position];
            r[i] = p.right[p.position];
            p.position = (p.position + 1) % p.left.size();
        }
        return 0;
    }
};

struct Recorder
{
    explicit Recorder (int channels) : frame (8192 * (size_t) channels), ring (48000 * 10 * (size_t) channels) {}

    const brindle::JackFunctions* jack = nullptr;
    std::vector<jack_port_t*> ports;
    std::vector<float> frame;               // one cycle, interleaved
    SampleRing ring;                        // ten seconds at 48 kHz: the writer drains it every 10 ms
    std::atomic<bool> overflowed { false };

    static int process (jack_nframes_t frames, void* self)
    {
        auto& r = *static_cast<Recorder*> (self);
        const auto channels = r.ports.size();
        if (r.frame.size() < frames * channels)
            return 0;   // a cycle longer than the tests ask for is left out
        for (size_t c = 0; c < channels; ++c)
        {
            const auto* in = static_cast<const float*> (r.jack->portGetBuffer (r.ports[c], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
                r.frame[i * channels + c] = in[i];
        }
        if (! r.ring.push (r.frame.data(), frames * channels))
            r.overflowed = true;
        return 0;
    }
};

// The two channels of a 32-bit float WAV file as the tests write it (a 44-byte header).
bool readWav (const std::string& file, std::vector<float>& left, std::vector<float>& right)
{
    std::ifstream in (file, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 + 8 || std::memcmp (bytes.data(), "RIFF", 4) != 0)
        return false;
    const size_t frames = (bytes.size() - 44) / 8;
    left.resize (frames);
    right.resize (frames);
    for (size_t f = 0; f < frames; ++f)
    {
        std::memcpy (&left[f], bytes.data() + 44 + f * 8, 4);
        std::memcpy (&right[f], bytes.data() + 44 + f * 8 + 4, 4);
    }
    return true;
}

jack_client_t* openClient (const brindle::JackFunctions& jack, const std::string& name)
{
    jack_status_t status {};
    auto* client = jack.clientOpen (name.c_str(), (jack_options_t) (JackNoStartServer | JackUseExactName), &status);
    if (client == nullptr)
        std::cerr << "jack_signal: no server took the client " << name << " (status " << status << ")" << std::endl;
    else
        jack.onShutdown (client, shutdownNotice, nullptr);
    return client;
}

void waitForTheEnd (const std::function<void()>& meanwhile = {})
{
    while (! endRequested && ! serverWent)
    {
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

// Ends the client as the server allows: closed while the server is there, left alone once it went.
int finish (const brindle::JackFunctions& jack, jack_client_t* client)
{
    if (serverWent)
        std::_Exit (0);
    jack.deactivate (client);
    jack.clientClose (client);
    return 0;
}

int play (const brindle::JackFunctions& jack, const std::string& name, const std::string& wav)
{
    Player player;
    player.jack = &jack;
    if (! readWav (wav, player.left, player.right))
    {
        std::cerr << "jack_signal: " << wav << " is not a WAV file of the tests" << std::endl;
        return 2;
    }
    auto* client = openClient (jack, name);
    if (client == nullptr)
        return 1;
    player.ports[0] = jack.portRegister (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    player.ports[1] = jack.portRegister (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack.setProcessCallback (client, Player::process, &player);
    if (player.ports[0] == nullptr || player.ports[1] == nullptr || jack.activate (client) != 0)
        return 1;
    waitForTheEnd();
    return finish (jack, client);
}

int record (const brindle::JackFunctions& jack, const std::string& name, const std::string& file, int channels,
            const std::vector<std::string>& sources)
{
    Recorder recorder (channels);
    recorder.jack = &jack;
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    auto* client = openClient (jack, name);
    if (client == nullptr || ! out)
        return 1;
    for (int c = 0; c < channels; ++c)
        recorder.ports.push_back (jack.portRegister (client, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    jack.setProcessCallback (client, Recorder::process, &recorder);
    if (jack.activate (client) != 0)
        return 1;
    for (size_t i = 0; i < sources.size() && i < recorder.ports.size(); ++i)
        if (jack.connect (client, sources[i].c_str(), jack.portName (recorder.ports[i])) != 0)
            std::cerr << "jack_signal: could not connect " << sources[i] << std::endl;

    waitForTheEnd ([&] { recorder.ring.drainTo (out); });
    recorder.ring.drainTo (out);
    if (recorder.overflowed)
        std::cerr << "jack_signal: the recording fell behind and lost cycles" << std::endl;
    out.close();
    return finish (jack, client);
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv, argv + argc);
    const auto& jack = brindle::JackFunctions::library();
    if (! jack.available())
    {
        std::cerr << "jack_signal: no JACK library" << std::endl;
        return 1;
    }

    std::signal (SIGTERM, requestEnd);
    std::signal (SIGINT, requestEnd);

    if (args.size() == 4 && args[1] == "play")
        return play (jack, args[2], args[3]);

    if (args.size() >= 5 && args[1] == "record")
        return record (jack, args[2], args[3], std::stoi (args[4]), std::vector<std::string> (args.begin() + 5, args.end()));

    std::cerr << "usage: jack_signal play NAME WAV | jack_signal record NAME FILE CHANNELS [PORT ...]" << std::endl;
    return 2;
}
