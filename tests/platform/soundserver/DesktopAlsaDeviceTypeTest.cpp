// The ALSA type as the program offers it: the framework's lists under its name, its devices as
// they are, but those on PulseAudio's plug-in, which come wrapped; and the desktop's device
// manager offers it in place of the framework's.
#include "FakeAlsaDevice.h"

#include "platform/soundserver/AlsaPcmDevice.h"
#include "platform/soundserver/DesktopAlsaDeviceType.h"
#include "platform/soundserver/DesktopDeviceManager.h"

#include <gtest/gtest.h>

namespace brindle::test
{

namespace
{
    /** The framework's ALSA type as the test needs it: two devices, one of them PulseAudio's. */
    class FakeAlsaType final : public juce::AudioIODeviceType
    {
    public:
        // Named "ALSA" so that the wrapper's type name can be checked against the framework's.
        FakeAlsaType() : juce::AudioIODeviceType ("ALSA") {}

        void scanForDevices() override { ++scans; }
        juce::StringArray getDeviceNames (bool) const override { return names; }
        int getDefaultDeviceIndex (bool) const override { return 1; }
        bool hasSeparateInputsAndOutputs() const override { return true; }

        // Anything that is not a FakeAlsaDevice gives -1, so this finds only devices the fake
        // made, by their names.
        int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
        {
            return device != nullptr && dynamic_cast<FakeAlsaDevice*> (device) != nullptr ? names.indexOf (device->getName()) : -1;
        }

        juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
        {
            // The output name wins; an input-only request falls back to the input name.
            const auto& name = output.isNotEmpty() ? output : input;
            return names.contains (name) ? new FakeAlsaDevice (name, log) : nullptr;
        }

        juce::StringArray names { "A sound card", "PulseAudio Sound Server" };
        // Shared by every device the fake creates.
        std::shared_ptr<FakeAlsaDeviceLog> log = std::make_shared<FakeAlsaDeviceLog>();
        int scans = 0;
    };

    // A device counts as PulseAudio's when either of its names is the server's.
    bool pulseByName (const juce::String& output, const juce::String& input)
    {
        return output == "PulseAudio Sound Server" || input == "PulseAudio Sound Server";
    }
}

TEST (DesktopAlsaDeviceType, OffersTheFrameworksListsAndWrapsOnlyTheDevicesOnPulseAudio)
{
    auto owned = std::make_unique<FakeAlsaType>();
    // The reference is taken before the move, so the test can still read `scans` and `names` once
    // the wrapper owns the type.
    auto& framework = *owned;
    // Only the PulseAudio name maps to a PCM, ALSA's null PCM; every other name maps to an empty
    // string.
    const auto pcmOf = [] (const juce::String& name, bool) { return name == "PulseAudio Sound Server" ? juce::String ("null") : juce::String(); };
    DesktopAlsaDeviceType type (std::move (owned), pulseByName, [] { return nullptr; }, pcmOf);

    EXPECT_EQ (type.getTypeName(), "ALSA");
    type.scanForDevices();
    // The wrapper forwards the scan to the framework's type exactly once.
    EXPECT_EQ (framework.scans, 1);
    EXPECT_EQ (type.getDeviceNames (true), framework.names);
    EXPECT_EQ (type.getDefaultDeviceIndex (false), 1);

    std::unique_ptr<juce::AudioIODevice> card (type.createDevice ("A sound card", "A sound card"));
    std::unique_ptr<juce::AudioIODevice> pulse (type.createDevice ("PulseAudio Sound Server", "PulseAudio Sound Server"));
    // An input-only request on the PulseAudio name is wrapped as well.
    std::unique_ptr<juce::AudioIODevice> pulseInput (type.createDevice ({}, "PulseAudio Sound Server"));
    std::unique_ptr<juce::AudioIODevice> missing (type.createDevice ("No such device", {}));

    EXPECT_NE (dynamic_cast<FakeAlsaDevice*> (card.get()), nullptr) << "the framework's own device";
    for (auto* device : { pulse.get(), pulseInput.get() })
    {
        auto* wrapped = dynamic_cast<PulseAlsaDevice*> (device);
        ASSERT_NE (wrapped, nullptr);
        // The wrapped device runs on an AlsaPcmDevice on the mapped PCM, not on a device from the
        // framework's type.
        EXPECT_NE (dynamic_cast<AlsaPcmDevice*> (wrapped->getAlsaDevice()), nullptr) << "on the PCMs of its own";
    }

    EXPECT_EQ (missing, nullptr);

    EXPECT_EQ (type.getIndexOfDevice (card.get(), false), 0);
    // Index 1 is the position of "PulseAudio Sound Server" in the framework's list.
    EXPECT_EQ (type.getIndexOfDevice (pulse.get(), false), 1) << "found by the names of the device it wraps";
    EXPECT_EQ (type.getIndexOfDevice (pulseInput.get(), true), 1);
    // An input-only device has no output, so it has no index as an output.
    EXPECT_EQ (type.getIndexOfDevice (pulseInput.get(), false), -1) << "no output";
}

TEST (DesktopAlsaDeviceType, TakesTheFrameworksPlaceInTheDesktopsDeviceManager)
{
    DesktopDeviceManager manager;

    int alsaTypes = 0;

    // The manager's default types are scanned for any named "ALSA".
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != "ALSA")
            continue;

        ++alsaTypes;
        EXPECT_NE (dynamic_cast<DesktopAlsaDeviceType*> (type), nullptr);
    }

    // Exactly one ALSA type is offered, the desktop's, not the framework's beside it.
    EXPECT_EQ (alsaTypes, 1);
}

} // namespace brindle::test
