#include "DeviceTypeAbilities.h"

#include "JackServer.h"

namespace brindle
{
namespace
{
bool isJack (const juce::AudioIODeviceType& type)
{
    return type.getTypeName() == "JACK";
}
} // namespace

bool DeviceTypeAbilities::carriesBothEndsInOneDevice (const juce::AudioIODeviceType& type)
{
    // A JACK device is a client of the server: any clients' ports can be connected to its inputs
    // and outputs, and the server's graph calls it once per cycle for both.
    return isJack (type);
}

juce::StringArray DeviceTypeAbilities::findMonitorInputs (const juce::AudioIODeviceType& type, const juce::StringArray& inputNames)
{
    const auto jackMonitors = isJack (type) ? JackServer::findMonitorClients() : juce::StringArray();

    juce::StringArray monitors;
    for (const auto& name : inputNames)
        if (isMonitorSourceName (name) || jackMonitors.contains (name))
            monitors.add (name);
    return monitors;
}

bool DeviceTypeAbilities::isMonitorSourceName (const juce::String& name)
{
    // PulseAudio's description of a sink's monitor, which PipeWire's PulseAudio server keeps.
    return name.startsWith ("Monitor of ");
}

} // namespace brindle
