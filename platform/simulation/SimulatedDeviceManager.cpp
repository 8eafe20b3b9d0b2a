/*
 * Adds the simulated system's device type after the desktop's types when the framework builds its
 * type list; a null system adds nothing.
 */
#include "SimulatedDeviceManager.h"

#include "SimulatedDeviceType.h"

namespace brindle
{

SimulatedDeviceManager::SimulatedDeviceManager (std::shared_ptr<SimulatedAudioSystem> systemToOffer)
    : system (std::move (systemToOffer))
{
}

void SimulatedDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    DesktopDeviceManager::createAudioDeviceTypes (types);

    if (system != nullptr)
        types.add (new SimulatedDeviceType (system));
}

} // namespace brindle
