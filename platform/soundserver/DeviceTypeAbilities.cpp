#include "DeviceTypeAbilities.h"

#include "JackDevice.h"
#include "JackDeviceType.h"
#include "OwnClockDevice.h"
#include "PulseAlsaDevice.h"

#include <chrono>

namespace brindle
{

bool DeviceTypeAbilities::carriesBothEndsInOneDevice (const juce::AudioIODeviceType& type)
{
    // A JACK device is a client of the server: any clients' ports can be connected to its inputs
    // and outputs, and the server's graph calls it once per cycle for both.
    return dynamic_cast<const JackDeviceType*> (&type) != nullptr;
}

juce::StringArray DeviceTypeAbilities::findMonitorInputs (juce::AudioIODeviceType& type, const juce::StringArray& inputNames)
{
    auto* jack = dynamic_cast<JackDeviceType*> (&type);
    const auto jackMonitors = jack != nullptr ? jack->findMonitorClients() : juce::StringArray();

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

juce::String DeviceTypeAbilities::whyStopped (juce::AudioIODevice& device)
{
    if (auto* jack = dynamic_cast<JackDevice*> (&device))
        return jack->whyStopped();

    if (auto* pulse = dynamic_cast<PulseAlsaDevice*> (&device))
        return pulse->whyStopped();

    return {};
}

double DeviceTypeAbilities::longestPauseSeconds (juce::AudioIODevice& device)
{
    return dynamic_cast<PulseAlsaDevice*> (&device) != nullptr ? PulseAlsaDevice::longestPauseSeconds : 0.0;
}

bool DeviceTypeAbilities::keepsRealTime (juce::AudioIODevice& device)
{
    if (auto* jack = dynamic_cast<JackDevice*> (&device))
        return ! jack->isFreewheeling();

    return true;
}

std::int64_t DeviceTypeAbilities::clockNowNs (const juce::AudioIODevice& device) noexcept
{
    if (auto* own = dynamic_cast<const OwnClockDevice*> (&device))
        return own->clockNowNs();

    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace brindle
