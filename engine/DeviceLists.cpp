/*
 * Resolves a device type from the manager by name and builds input name lists from it.
 * findDeviceType falls back to the first type, getInputDeviceNames rescans that type and puts
 * monitor inputs ahead of the rest, and getLoopbackInputNames filters that list to monitors and
 * keyword matches. The two route tests compare input and output names, and feedsItsOwnInput also
 * rescans to ask for monitors.
 */
#include "DeviceLists.h"

#include "common/UnicodeCase.h"
#include "platform/soundserver/DeviceTypeAbilities.h"

namespace brindle
{

juce::AudioIODeviceType* findDeviceType (juce::AudioDeviceManager& manager, const juce::String& deviceTypeName)
{
    const auto& types = manager.getAvailableDeviceTypes();

    for (auto* type : types)
        if (type->getTypeName() == deviceTypeName)
            return type;

    // A name no type carries, the empty one included, gets the first type rather than null.
    return types.isEmpty() ? nullptr : types.getFirst();
}

juce::StringArray getDeviceTypeNames (juce::AudioDeviceManager& manager)
{
    juce::StringArray names;

    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());

    return names;
}

juce::StringArray getInputDeviceNames (juce::AudioDeviceManager& manager, const juce::String& deviceTypeName)
{
    auto* type = findDeviceType (manager, deviceTypeName);

    if (type == nullptr)
        return {};

    type->scanForDevices();
    const auto names = type->getDeviceNames (true);
    // Monitors come first; the loop below appends every other name in the type's order, and the
    // contains test keeps any name from appearing twice.
    auto ordered = DeviceTypeAbilities::findMonitorInputs (*type, names);

    for (const auto& name : names)
        if (! ordered.contains (name))
            ordered.add (name);

    return ordered;
}

juce::StringArray getLoopbackInputNames (juce::AudioDeviceManager& manager, const juce::String& deviceTypeName)
{
    auto* type = findDeviceType (manager, deviceTypeName);

    if (type == nullptr)
        return {};

    // This call rescans the type, so monitors are found again against the fresh list.
    const auto names = getInputDeviceNames (manager, deviceTypeName);
    const auto monitors = DeviceTypeAbilities::findMonitorInputs (*type, names);
    juce::StringArray loopbackNames;

    for (const auto& name : names)
        if (monitors.contains (name) || isLoopbackInputName (name))
            loopbackNames.add (name);

    return loopbackNames;
}

bool opensAsOneDevice (const juce::AudioIODeviceType& type, const juce::String& inputName, const juce::String& outputName)
{
    if (inputName.isEmpty())
        return false;

    // Equal names are one device on any type; different names only where the type carries both
    // ends on one device.
    return inputName == outputName
        || (outputName.isNotEmpty() && DeviceTypeAbilities::carriesBothEndsInOneDevice (type));
}

bool feedsItsOwnInput (juce::AudioIODeviceType& type, const juce::String& inputName, const juce::String& outputName)
{
    if (inputName.isEmpty() || inputName != outputName)
        return false;

    type.scanForDevices();
    // Only the one name is asked about, so the result is empty or holds just it.
    return DeviceTypeAbilities::findMonitorInputs (type, { inputName }).contains (inputName);
}

bool isLoopbackInputName (const juce::String& deviceName)
{
    // The keywords are lower case and contains() matches case exactly, so the name is lowered
    // first.
    const auto lower = toLowerCase (deviceName);

    for (const auto* keyword : loopbackKeywords)
        if (lower.contains (keyword))
            return true;

    return false;
}

} // namespace brindle
