/*
 * Implements a route's device on the shared JACK client. open() registers up to maxChannels ports
 * per named end, activates the client with this device as its processor, and then connects each of
 * our ports to the peer client's port of the same index. Any failure goes through failed(), which
 * closes whatever was done. start() and stop() hand the callback to the cycle through an atomic,
 * and inCycle lets stop() wait out a cycle in progress. whyStopped() checks the shutdown flag
 * first, then looks for the peer ports again only when the graph-change count has moved.
 */
#include "JackDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace brindle
{
namespace
{
// "client:port" is split at the first colon, as JACK's clients split it.
juce::String clientOf (const juce::String& portName)
{
    // In JUCE, a name without a colon yields the whole name here and an empty short name below.
    return portName.upToFirstOccurrenceOf (":", false, false);
}

juce::String shortNameOf (const juce::String& portName)
{
    return portName.fromFirstOccurrenceOf (":", false, false);
}

// The channels a mask asks for, as the leading run of its bits (0, 1, ...), at most `limit`.
int leadingChannels (const juce::BigInteger& mask, int limit)
{
    // Only an unbroken run from bit 0 counts: with limit 2, bits {0,1,3} give 2, and bits {1} give
    // 0.
    int count = 0;
    while (count < limit && mask[count])
        ++count;
    return count;
}

juce::BigInteger firstChannels (int count)
{
    // firstChannels (2) sets bits 0 and 1; a count of 0 gives an empty mask.
    juce::BigInteger mask;
    if (count > 0)
        mask.setRange (0, count, true);
    return mask;
}
} // namespace

// The device is named after its output client, or after its input client when no output is named.
JackDevice::JackDevice (std::shared_ptr<JackClient> jackClient, const juce::String& inputName, const juce::String& outputName)
    : juce::AudioIODevice (outputName.isEmpty() ? inputName : outputName, "JACK"),
      client (std::move (jackClient)),
      inputClient (inputName),
      outputClient (outputName)
{
}

JackDevice::~JackDevice()
{
    close();
}

juce::StringArray JackDevice::peerPortsOf (const juce::String& peerClient, bool peerOutputs) const
{
    juce::StringArray ports;

    // An unnamed end has no peers, so it gets no channel names and opens no ports.
    if (peerClient.isEmpty())
        return ports;

    // Our inputs take from the peer's outputs, so the flag is chosen for the peer's side; the
    // server's order fixes which peer port each of our channels meets.
    for (const auto& port : client->findPorts (peerOutputs ? JackPortIsOutput : JackPortIsInput))
        if (clientOf (port) == peerClient)
            ports.add (port);

    return ports;
}

juce::StringArray JackDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (const auto& port : peerPortsOf (outputClient, false))
        names.add (shortNameOf (port));
    return names;
}

juce::StringArray JackDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (const auto& port : peerPortsOf (inputClient, true))
        names.add (shortNameOf (port));
    return names;
}

juce::Array<double> JackDevice::getAvailableSampleRates()
{
    juce::Array<double> rates;
    // The server has one rate; once the client was shut down it reports 0 and the list stays
    // empty.
    if (const auto rate = client->getSampleRate(); rate > 0.0)
        rates.add (rate);
    return rates;
}

juce::Array<int> JackDevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;
    if (const auto size = client->getBufferSize(); size > 0)
        sizes.add (size);
    return sizes;
}

juce::BigInteger JackDevice::getActiveOutputChannels() const
{
    // Our ports fill slots 0..count-1, so the active channels are always the leading ones.
    return firstChannels (opened ? outputs.count : 0);
}

juce::BigInteger JackDevice::getActiveInputChannels() const
{
    return firstChannels (opened ? inputs.count : 0);
}

juce::String JackDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int)
{
    // Reopening starts from nothing; the asked rate and buffer size are ignored.
    close();
    lastError.clear();

    // Whatever the graph does from here on is looked at once the device runs: a client that
    // leaves while this connects to it is not missed.
    const auto graphAtOpen = client->getGraphChanges();

    // Channels after the first gap in the mask are dropped: a mask of {0,2} opens one channel.
    const int inputsWanted = inputClient.isEmpty() ? 0 : leadingChannels (inputChannels, maxChannels);
    const int outputsWanted = outputClient.isEmpty() ? 0 : leadingChannels (outputChannels, maxChannels);

    if (inputsWanted + outputsWanted == 0)
        return failed (getName());

    // Peer port i is the one our port i is connected to later.
    inputs.peerPorts = peerPortsOf (inputClient, true);
    outputs.peerPorts = peerPortsOf (outputClient, false);

    // This also fails when the named client has no ports of that end.
    if (inputsWanted > 0 && ! registerPorts (inputs, inputsWanted, "in_", JackPortIsInput))
        return failed (inputClient);

    if (outputsWanted > 0 && ! registerPorts (outputs, outputsWanted, "out_", JackPortIsOutput))
        return failed (outputClient);

    // Ports are connected once the client is active: jackd refuses it before.
    if (! client->activate (*this))
        return failed (getName());

    // Set only after a successful activation, so close() deactivates only what this device
    // activated.
    activatedClient = true;

    // An end with count 0 connects nothing and passes.
    if (! connectEnd (inputs, true))
        return failed (inputClient);

    if (! connectEnd (outputs, false))
        return failed (outputClient);

    opened = true;
    stoppedBecause.clear();
    xrunsAtOpen = client->getXRuns();
    // This differs from any count read from now on, so the first whyStopped() looks at the ports
    // even if no change arrived. For example, if open began at 5 this is 4, and any later read of
    // 5 or more triggers a check.
    graphChecked = graphAtOpen - 1;
    return {};
}

bool JackDevice::registerPorts (End& end, int wanted, const char* prefix, unsigned long flags)
{
    // With 2 wanted and a peer that has one port, only in_1 is made; no peer ports means failure.
    end.count = std::min (wanted, end.peerPorts.size());

    if (end.count == 0)
        return false;

    for (int i = 0; i < end.count; ++i)
    {
        const auto portName = juce::String (prefix) + juce::String (i + 1);
        end.ports[(size_t) i] = client->registerPort (portName, flags);

        // Ports already registered stay in end.ports until failed() closes the device and
        // unregisterPorts() lets them go.
        if (end.ports[(size_t) i] == nullptr)
            return false;
    }

    return true;
}

bool JackDevice::connectEnd (const End& end, bool ourPortsAreInputs)
{
    for (int i = 0; i < end.count; ++i)
    {
        const juce::String ours = juce::String::fromUTF8 (client->functions().portName (end.ports[(size_t) i]));
        const auto& theirs = end.peerPorts[i];
        // jack connect takes the source first; for our inputs, that is the peer's output.
        const int result = ourPortsAreInputs ? client->connect (theirs, ours) : client->connect (ours, theirs);

        // EEXIST means already connected, which counts as success.
        if (result != 0 && result != EEXIST)
            return false;
    }

    return true;
}

void JackDevice::unregisterPorts (End& end)
{
    // Walks every slot, not just count, so ports left by a registration that stopped partway are
    // released too; null slots are skipped by the client.
    for (auto& port : end.ports)
    {
        client->unregisterPort (port);
        port = nullptr;
    }

    end.count = 0;
}

juce::String JackDevice::failed (const juce::String& deviceName)
{
    close();
    lastError = "Could not open " + deviceName + ".";
    return lastError;
}

void JackDevice::close()
{
    // The callback gets audioDeviceStopped() before the client leaves the graph.
    stop();

    // Only the device that runs the client's cycles stops them: the client is shared, and a
    // device made only to ask for the server's rates must not take a running route's away.
    if (activatedClient)
        client->deactivate();

    activatedClient = false;
    unregisterPorts (inputs);
    unregisterPorts (outputs);
    opened = false;
}

void JackDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // Starting the running callback again does nothing, so it never sees a second
    // audioDeviceAboutToStart().
    if (! opened || newCallback == nullptr || newCallback == callback.load())
        return;

    stop();
    // Called before the callback is published, so no cycle reaches it first.
    newCallback->audioDeviceAboutToStart (this);
    callback.store (newCallback);
}

void JackDevice::stop()
{
    // The exchange lets exactly one stop() take the old callback, which is then told once.
    auto* oldCallback = callback.exchange (nullptr);

    // A cycle that took the old callback before the exchange is let finish: after this the
    // callback is never called again. (The cycle marks itself before it looks at the callback.)
    for (int spins = 0; inCycle.load(); ++spins)
        if (spins > 100)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        else
            std::this_thread::yield();

    if (oldCallback != nullptr)
        oldCallback->audioDeviceStopped();
}

void JackDevice::processCycle (jack_nframes_t frames) noexcept
{
    const auto& jack = client->functions();

    // Port buffers are fetched every cycle, as JACK requires, rather than kept between cycles.
    for (int i = 0; i < inputs.count; ++i)
        inputBuffers[(size_t) i] = static_cast<const float*> (jack.portGetBuffer (inputs.ports[(size_t) i], frames));

    for (int i = 0; i < outputs.count; ++i)
        outputBuffers[(size_t) i] = static_cast<float*> (jack.portGetBuffer (outputs.ports[(size_t) i], frames));

    inCycle.store (true);

    if (auto* cb = callback.load())
    {
        const juce::AudioIODeviceCallbackContext context {};
        cb->audioDeviceIOCallbackWithContext (inputBuffers.data(), inputs.count, outputBuffers.data(), outputs.count,
                                              (int) frames, context);
    }
    else
    {
        // Without a callback, our outputs carry silence rather than whatever the buffers held.
        for (int i = 0; i < outputs.count; ++i)
            if (outputBuffers[(size_t) i] != nullptr)
                std::memset (outputBuffers[(size_t) i], 0, sizeof (float) * frames);
    }

    inCycle.store (false);
}

juce::String JackDevice::whyStopped()
{
    // A reason once found is returned again without asking the server.
    if (! opened || stoppedBecause.isNotEmpty())
        return stoppedBecause;

    if (client->hasShutDown())
        return stoppedBecause = "The sound server stopped.";

    // The ports it connected to are looked for again only after the graph changed.
    const auto changes = client->getGraphChanges();

    // No client or port has come or gone since the last look, so the ports found then still stand.
    if (changes == graphChecked)
        return {};

    graphChecked = changes;

    // The first missing peer port names its end's client, for example "speakers stopped." when the
    // output client was "speakers".
    for (const auto* end : { &inputs, &outputs })
        for (int i = 0; i < end->count; ++i)
            if (! client->hasPort (end->peerPorts[i]))
                return stoppedBecause = client->hasShutDown() ? "The sound server stopped."   // it went meanwhile
                                                              : (end == &inputs ? inputClient : outputClient) + " stopped.";

    return {};
}

} // namespace brindle
