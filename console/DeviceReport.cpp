/*
 * Builds the "devices" message as one juce::var object from the router's device manager, the
 * stream status and two routes. The device lists and offered formats come from the shown route's
 * device type, each looked up and rescanned by its own helper. The offered formats are read from a
 * device made only for that purpose, never from the devices the router holds. Anything that cannot
 * be found leaves an empty array rather than stopping the report.
 */
#include "DeviceReport.h"

#include "StatusObject.h"
#include "VarArray.h"
#include "engine/DeviceLists.h"

#include <memory>

namespace brindle
{

namespace
{
    juce::var outputNames (juce::AudioDeviceManager& manager, const AudioRoute& shown)
    {
        auto* type = findDeviceType (manager, shown.deviceType);

        // With no matching device type the key still gets an array, just an empty one.
        if (type == nullptr)
            return juce::Array<juce::var>();

        // The names come from the type's last scan, so it is rescanned before they are read.
        type->scanForDevices();
        // False asks for output names; the input list comes from getInputDeviceNames instead.
        return toVarArray (type->getDeviceNames (false));
    }

    struct OfferedFormats
    {
        juce::Array<juce::var> rates, bufferSizes;
    };

    // What the shown output offers, asked of one device made for the purpose and destroyed
    // unopened. Empty when there is no type, or the type has no such output.
    OfferedFormats offeredByShownOutput (juce::AudioDeviceManager& manager, const AudioRoute& shown)
    {
        OfferedFormats offered;
        auto* type = findDeviceType (manager, shown.deviceType);

        if (type == nullptr)
            return offered;

        type->scanForDevices();
        // The empty input name asks for an output-only device; the unique_ptr destroys it on every
        // return, never opened.
        const std::unique_ptr<juce::AudioIODevice> device (type->createDevice (shown.outputDevice, {}));

        if (device == nullptr)
            return offered;

        for (const auto rate : device->getAvailableSampleRates())
            offered.rates.add (rate);

        for (const auto size : device->getAvailableBufferSizes())
            offered.bufferSizes.add (size);

        return offered;
    }

    // The six route keys in the order the page and the settings file write them.
    juce::var makeRouteObject (const AudioRoute& route)
    {
        auto* object = new juce::DynamicObject();
        // From here the var owns the object, so returning the var hands out the report with its
        // properties.
        const juce::var result (object);

        object->setProperty ("deviceType", route.deviceType);
        object->setProperty ("inputDevice", route.inputDevice);
        object->setProperty ("outputDevice", route.outputDevice);
        object->setProperty ("sampleRate", route.sampleRate);
        object->setProperty ("bufferSize", route.bufferSize);
        object->setProperty ("queueMs", route.queueMs);
        return result;
    }
}

// Which platform's setup card the page shows when there is no loopback input.
static const char* platformName()
{
   #if JUCE_LINUX
    return "linux";
   #else
    return "windows";
   #endif
}

juce::var makeDeviceReport (AudioRouter& router, const StreamStatus& status,
                            const AudioRoute& selected, const AudioRoute& shown)
{
    auto& manager = router.getDeviceManager();
    auto* report = new juce::DynamicObject();
    const juce::var result (report);

    report->setProperty ("types", toVarArray (getDeviceTypeNames (manager)));
    report->setProperty ("inputs", toVarArray (getInputDeviceNames (manager, shown.deviceType)));
    report->setProperty ("outputs", outputNames (manager, shown));
    report->setProperty ("loopbackInputs", toVarArray (getLoopbackInputNames (manager, shown.deviceType)));
    report->setProperty ("platform", platformName());
    // Always false: the page never gets to change the system's default output.
    report->setProperty ("canSetDefaultOutput", false);
    const auto offered = offeredByShownOutput (manager, shown);
    report->setProperty ("rates", offered.rates);
    report->setProperty ("bufferSizes", offered.bufferSizes);
    report->setProperty ("selected", makeRouteObject (selected));
    report->setProperty ("status", makeStatusObject (status));
    // While no output runs the status rate is 0, so the selected route's rate (say 48000) stands
    // in; while running at 44100, 44100 is sent.
    report->setProperty ("sampleRate", status.outputRate > 0.0 ? status.outputRate : selected.sampleRate);
    return result;
}

} // namespace brindle
