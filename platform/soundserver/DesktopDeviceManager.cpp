#include "DesktopDeviceManager.h"

#include "DesktopAlsaDeviceType.h"
#include "JackDeviceType.h"
#include "JackLibrary.h"

namespace brindle
{

void DesktopDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    JackLibrary::preferPipeWire();
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    // The framework's ALSA type, under its own name, with its devices on PulseAudio's plug-in
    // wrapped (DesktopAlsaDeviceType).
    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i]->getTypeName() == "ALSA" && dynamic_cast<DesktopAlsaDeviceType*> (types[i]) == nullptr)
        {
            std::unique_ptr<juce::AudioIODeviceType> alsa (types.removeAndReturn (i));
            types.insert (i, new DesktopAlsaDeviceType (std::move (alsa)));
        }
    }

    // The framework's own JACK type is not built: ours keeps one client for the whole run.
    auto jack = std::make_unique<JackDeviceType>();
    const bool serverAnswers = jack->serverAnswers();
    types.insert (serverAnswers ? 0 : types.size(), jack.release());
}

} // namespace brindle
