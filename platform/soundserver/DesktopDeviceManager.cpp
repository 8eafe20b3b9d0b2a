#include "DesktopDeviceManager.h"

#include "JackLibrary.h"
#include "JackServer.h"

namespace brindle
{

void DesktopDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    JackLibrary::preferPipeWire();
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    if (! JackServer::answers())
        return;

    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "JACK")
            types.move (i, 0);
}

} // namespace brindle
