/*
 * Builds the services the application runs on from this machine's real facilities, or from a
 * simulated sound card when the environment describes one; the application takes this whole set by
 * value and moves the device manager out of it into its router.
 */
#include "ApplicationServices.h"

#include "LaunchAtLogin.h"
#include "SoundSettings.h"

#include "platform/DetachedProcess.h"
#include "platform/DisplayProbe.h"
#include "platform/simulation/SimulatedDeviceManager.h"
#include "platform/soundserver/DesktopDeviceManager.h"
#include "platform/simulation/SimulatedSoundCard.h"
#include "platform/UserSocketSingleInstance.h"
#include "platform/XdgConfigFolder.h"

namespace brindle
{

ApplicationServices ApplicationServices::forThisMachine()
{
    ApplicationServices services;
    services.simulatedAudio = SimulatedSoundCard::fromEnvironment();
    // Keeping the card here as well lets shutdown finish its recording after the route closes.
    if (services.simulatedAudio != nullptr)
        services.deviceManager = std::make_unique<SimulatedDeviceManager> (services.simulatedAudio);
    else
        services.deviceManager = std::make_unique<DesktopDeviceManager>();
    services.dataFolder = std::make_unique<XdgConfigFolder>();
    services.singleInstance = std::make_unique<UserSocketSingleInstance>();
    // Held as pointers to what these calls return, not owned.
    services.loginItem = &systemLoginItem();
    services.soundSettings = &systemSoundSettings();
    services.quit = [] { juce::JUCEApplicationBase::quit(); };
    // Without a shell: the address is one argument, whatever it holds.
    services.openInBrowser = [] (const juce::String& url) { startDetachedProcess ({ "xdg-open", url }); };
    // A non-empty text makes initialise report it and quit before any settings, lock or socket
    // exist.
    services.displayProblem = [] { return findDisplayProblem(); };
    return services;
}

} // namespace brindle
