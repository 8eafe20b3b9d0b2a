// The audio path on this machine's own sound server, without the console: the device lists the
// console would be shown, or one route opened with a correction state while its status is printed
// ten times a second, as the console's meter would receive it. The real-server test drives it.
//
//   route_probe devices TYPE
//       one JSON object: "types", "inputs", "loopbackInputs", "outputs" of TYPE (or the first type),
//       and "jackLibrary": the JACK library the process loaded, "PipeWire" or "jackd" (by what it
//       takes of a client its server shut down), or "" for none
//   route_probe route TYPE INPUT OUTPUT STATE_FILE
//       opens the route (48 kHz, 256 samples, 30 ms queue), applies the state read from STATE_FILE,
//       then prints one JSON status object per line every 100 ms until it is told to end (SIGTERM
//       or SIGINT), and quits with 0. A route that does not open prints its status once and
//       quits with 1.
#include "console/StatusObject.h"
#include "engine/AudioRouter.h"
#include "engine/DeviceLists.h"
#include "engine/StateParseResult.h"
#include "platform/soundserver/DesktopDeviceManager.h"
#include "platform/soundserver/JackFunctions.h"

#include <csignal>
#include <iostream>

namespace
{
volatile std::sig_atomic_t endRequested = 0;

void requestEnd (int)
{
    endRequested = 1;
}

juce::var toArray (const juce::StringArray& names)
{
    juce::Array<juce::var> values;
    for (const auto& name : names)
        values.add (name);
    return values;
}

void printLine (const juce::var& value)
{
    std::cout << juce::JSON::toString (value, true).toStdString() << std::endl;
}

int printDevices (brindle::AudioRouter& router, const juce::String& typeName)
{
    auto& manager = router.getDeviceManager();
    auto* object = new juce::DynamicObject();
    const juce::var report (object);
    object->setProperty ("types", toArray (brindle::getDeviceTypeNames (manager)));
    object->setProperty ("inputs", toArray (brindle::getInputDeviceNames (manager, typeName)));
    object->setProperty ("loopbackInputs", toArray (brindle::getLoopbackInputNames (manager, typeName)));
    juce::StringArray outputs;
    if (auto* type = brindle::findDeviceType (manager, typeName))
    {
        type->scanForDevices();
        outputs = type->getDeviceNames (false);
    }
    object->setProperty ("outputs", toArray (outputs));
    const auto& jack = brindle::JackFunctions::library();
    object->setProperty ("jackLibrary", ! jack.available() ? ""
                                        : jack.afterShutdown == brindle::JackFunctions::AfterShutdown::close ? "PipeWire" : "jackd");
    printLine (report);
    return 0;
}

int runRoute (brindle::AudioRouter& router, const juce::StringArray& args)
{
    const auto stateText = juce::File (args[5]).loadFileAsString();
    const auto parsed = brindle::CorrectionState::fromJson (stateText);
    if (! parsed.ok)
    {
        std::cerr << "route_probe: the state in " << args[5] << " was not accepted: " << parsed.error << std::endl;
        return 2;
    }

    brindle::AudioRoute route;
    route.deviceType = args[2];
    route.inputDevice = args[3];
    route.outputDevice = args[4];
    router.applyState (parsed.state);

    if (! router.setRoute (route))
    {
        printLine (brindle::makeStatusObject (router.getStatus()));
        return 1;
    }

    std::signal (SIGTERM, requestEnd);
    std::signal (SIGINT, requestEnd);
    while (! endRequested)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        printLine (brindle::makeStatusObject (router.getStatus()));
    }

    router.running = false;
    router.closeDevices();
    router.stopDesigner();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const bool devices = args.size() == 3 && args[1] == "devices";
    const bool route = args.size() == 6 && args[1] == "route";
    if (! devices && ! route)
    {
        std::cerr << "usage: route_probe devices TYPE | route_probe route TYPE INPUT OUTPUT STATE_FILE" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    brindle::AudioRouter router (std::make_unique<brindle::DesktopDeviceManager>());
    return devices ? printDevices (router, args[2]) : runRoute (router, args);
}
