#include "DesktopDeviceManager.h"

#include "JackDeviceType.h"
#include "JackLibrary.h"

namespace brindle
{

void DesktopDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    JackLibrary::preferPipeWire();
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    // The framework's own JACK type is not built: ours keeps one client for the whole run.
    auto jack = std::make_unique<JackDeviceType>();
    const bool serverAnswers = jack->serverAnswers();
    types.insert (serverAnswers ? 0 : types.size(), jack.release());
}

} // namespace brindle
