#include "JackDeviceType.h"

#include "JackDevice.h"

namespace brindle
{
namespace
{
constexpr const char* monitorPortPrefix = "monitor_";

juce::String clientOf (const juce::String& portName)
{
    return portName.upToFirstOccurrenceOf (":", false, false);
}
} // namespace

JackDeviceType::JackDeviceType (const JackFunctions& functions, std::function<juce::String()> identity)
    : juce::AudioIODeviceType (typeName), jack (functions), serverIdentity (std::move (identity))
{
}

JackDeviceType::~JackDeviceType()
{
    if (client != nullptr)
        letGoOfTheClient();
}

JackClient* JackDeviceType::liveClient()
{
    const auto serverNow = serverIdentity ? serverIdentity() : juce::String();

    if (client != nullptr && (client->hasShutDown() || serverNow != clientsServer))
        letGoOfTheClient();

    if (client == nullptr)
    {
        client = JackClient::open (jack, clientName);
        clientsServer = serverNow;

        if (client != nullptr)
            client->onChanged = [this] { clientChanged(); };
    }

    return client.get();
}

void JackDeviceType::letGoOfTheClient()
{
    // Closed here, or by the last device that holds it.
    client->onChanged = nullptr;
    client.reset();
}

void JackDeviceType::clientChanged()
{
    // A client the server shut down is let go at once: held by nothing else, it is closed now
    // (where its library takes that), and none of ours stays in the server's graph.
    if (client != nullptr && client->hasShutDown())
        letGoOfTheClient();

    callDeviceChangeListeners();
}

bool JackDeviceType::serverAnswers()
{
    return liveClient() != nullptr;
}

void JackDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();

    auto* live = liveClient();

    if (live == nullptr)
        return;

    const auto own = live->getName();

    for (const auto& port : live->findPorts (JackPortIsOutput))
        if (const auto name = clientOf (port); name != own)
            inputNames.addIfNotAlreadyThere (name);

    for (const auto& port : live->findPorts (JackPortIsInput))
        if (const auto name = clientOf (port); name != own)
            outputNames.addIfNotAlreadyThere (name);
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jackDevice = dynamic_cast<JackDevice*> (device))
        return asInput ? inputNames.indexOf (jackDevice->getInputClient())
                       : outputNames.indexOf (jackDevice->getOutputClient());
    return -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (outputDeviceName.isEmpty() && inputDeviceName.isEmpty())
        return nullptr;

    if ((outputDeviceName.isNotEmpty() && ! outputNames.contains (outputDeviceName))
        || (inputDeviceName.isNotEmpty() && ! inputNames.contains (inputDeviceName)))
        return nullptr;

    if (client == nullptr || client->hasShutDown())
        return nullptr;

    return new JackDevice (client, inputDeviceName, outputDeviceName);
}

juce::StringArray JackDeviceType::findMonitorClients()
{
    auto* live = liveClient();

    if (live == nullptr)
        return {};

    // A client is a monitor when every output it has is a monitor port: one that also captures
    // (a card's input, say) would hand over more than what is played into the sink.
    juce::StringArray clients, capturing;

    for (const auto& port : live->findPorts (JackPortIsOutput))
    {
        const auto name = clientOf (port);

        if (port.fromFirstOccurrenceOf (":", false, false).startsWith (monitorPortPrefix))
            clients.addIfNotAlreadyThere (name);
        else
            capturing.addIfNotAlreadyThere (name);
    }

    for (const auto& name : capturing)
        clients.removeString (name);

    clients.removeString (live->getName());
    return clients;
}

} // namespace brindle
