// A device of the ALSA type on PulseAudio's plug-in: everything passed on to the framework's
// device, a pause of up to the server's longest block allowed, the server's end told by the
// server's watch, and a close that hangs (as the plug-in's does once the server went) left to a
// thread of its own instead of holding the message thread up.
#include "FakeAlsaDevice.h"

#include "platform/soundserver/DeviceCloser.h"
#include "platform/soundserver/DeviceTypeAbilities.h"
#include "platform/soundserver/PulseAlsaDevice.h"

#include <gtest/gtest.h>

#include <chrono>

namespace brindle::test
{

namespace
{
    struct FakePresence final : SoundServerPresence
    {
        FakePresence (std::shared_ptr<bool> wentFlag, bool answered) : went (std::move (wentFlag)), reached (answered) {}
        bool serverWent() override { return *went; }
        bool reachedServer() const override { return reached; }
        std::shared_ptr<bool> went;
        bool reached;
    };

    struct PulseRig
    {
        std::shared_ptr<FakeAlsaDeviceLog> log = std::make_shared<FakeAlsaDeviceLog>();
        std::shared_ptr<bool> serverWent = std::make_shared<bool> (false);
        bool serverAnswers = true;
        int presencesMade = 0;
        std::unique_ptr<PulseAlsaDevice> device;

        PulseRig()
        {
            device = std::make_unique<PulseAlsaDevice> (std::make_unique<FakeAlsaDevice> ("PulseAudio Sound Server", log),
                                                        [this] { ++presencesMade; return std::make_unique<FakePresence> (serverWent, serverAnswers); });
        }

        juce::String open (int bufferSize = 256) { return device->open (3, 3, 48000.0, bufferSize); }
    };

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    struct NullCallback final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override {}
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };
}

TEST (PulseAlsaDevice, PassesEverythingOnToTheFrameworksDevice)
{
    PulseRig rig;
    EXPECT_EQ (rig.device->getName(), "PulseAudio Sound Server");
    EXPECT_EQ (rig.device->getTypeName(), "ALSA");
    EXPECT_EQ (rig.device->getAvailableSampleRates(), (juce::Array<double> { 44100.0, 48000.0 }));
    EXPECT_EQ (rig.device->getDefaultBufferSize(), 512);
    EXPECT_EQ (rig.device->getAvailableBufferSizes(), (juce::Array<int> { 256, 512 })) << "none the plug-in plays badly at";

    ASSERT_EQ (rig.open(), "");
    EXPECT_TRUE (rig.device->isOpen());
    EXPECT_EQ (rig.log->openedRate, 48000.0);
    EXPECT_EQ (rig.device->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (rig.device->getOutputLatencyInSamples(), 768);
    EXPECT_EQ (rig.device->getXRunCount(), 7);

    NullCallback callback;
    rig.device->start (&callback);
    EXPECT_EQ (rig.log->callback, &callback) << "the framework's thread calls the route's callback itself";
    EXPECT_TRUE (rig.device->isPlaying());
    rig.device->stop();
    rig.device->close();
    EXPECT_FALSE (rig.device->isOpen());
    EXPECT_EQ (rig.log->closes.load(), 1);

    // A size outside what the plug-in plays well at is taken to the nearest it does.
    for (const auto& [asked, runs] : { std::pair { 64, 256 }, std::pair { 384, 384 }, std::pair { 2048, 512 } })
    {
        rig.device->close();
        ASSERT_EQ (rig.open (asked), "");
        EXPECT_EQ (rig.device->getCurrentBufferSizeSamples(), runs) << "asked " << asked;
    }
}

TEST (PulseAlsaDevice, TellsTheServersEndOnlyWhileOpenAndAllowsItsLongestPause)
{
    PulseRig rig;
    EXPECT_EQ (rig.device->whyStopped(), "") << "not open: nothing to tell";
    EXPECT_EQ (rig.presencesMade, 0) << "a device made for the lists watches nothing";

    ASSERT_EQ (rig.open(), "");
    EXPECT_EQ (rig.presencesMade, 1);
    EXPECT_EQ (DeviceTypeAbilities::whyStopped (*rig.device), "");
    *rig.serverWent = true;
    EXPECT_EQ (DeviceTypeAbilities::whyStopped (*rig.device), "The sound server stopped.");

    EXPECT_EQ (DeviceTypeAbilities::longestPauseSeconds (*rig.device), PulseAlsaDevice::longestPauseSeconds);
    FakeAlsaDevice plain ("hw:0", std::make_shared<FakeAlsaDeviceLog>());
    EXPECT_EQ (DeviceTypeAbilities::longestPauseSeconds (plain), 0.0) << "any other device: the watch's own limit";
    EXPECT_EQ (DeviceTypeAbilities::whyStopped (plain), "");

    rig.device->close();
    EXPECT_EQ (rig.device->whyStopped(), "") << "the watch goes with the close";

    // Opened again, it watches the server afresh.
    *rig.serverWent = false;
    ASSERT_EQ (rig.open(), "");
    EXPECT_EQ (rig.presencesMade, 2);
    EXPECT_EQ (rig.device->whyStopped(), "");
}

TEST (PulseAlsaDevice, AnOpenThatFindsNoServerSaysSo)
{
    PulseRig rig;
    rig.log->openError = "no channels";     // the framework's word for a plug-in without a server
    rig.serverAnswers = false;
    EXPECT_EQ (rig.open(), "Could not open PulseAudio Sound Server: no sound server answers.");
    EXPECT_FALSE (rig.device->isOpen());

    // With the server there, the framework's own reason stands.
    rig.serverAnswers = true;
    EXPECT_EQ (rig.open(), "no channels");
}

TEST (PulseAlsaDevice, ACloseThatHangsOnceTheServerWentIsLeftToAThreadOfItsOwn)
{
    PulseRig rig;
    ASSERT_EQ (rig.open(), "");
    rig.log->closeHangs = true;
    *rig.serverWent = true;

    const auto start = Clock::now();
    rig.device->stop();
    rig.device->close();
    EXPECT_LT (secondsSince (start), 1.0) << "the message thread is not held up";
    EXPECT_GE (rig.log->closes.load(), 1) << "the close was begun";

    // Given up: it reads as closed, it tells nothing more, and it does not open again.
    EXPECT_EQ (rig.device->getAlsaDevice(), nullptr);
    EXPECT_FALSE (rig.device->isOpen());
    EXPECT_EQ (rig.device->getCurrentSampleRate(), 0.0);
    EXPECT_EQ (rig.device->whyStopped(), "");
    EXPECT_NE (rig.device->open (3, 3, 48000.0, 256), "");
    rig.device.reset();
    EXPECT_FALSE (rig.log->destroyed.load()) << "the framework's device stays with its close";

    // A close that does return in the end destroys the framework's device on its own thread.
    rig.log->releaseTheClose();
    EXPECT_TRUE (rig.log->waitForDestruction (10000));
}

TEST (DeviceCloser, WaitsForACloseThatReturnsAndGivesUpOnOneThatDoesNotInTime)
{
    {
        auto log = std::make_shared<FakeAlsaDeviceLog>();
        std::shared_ptr<juce::AudioIODevice> device = std::make_shared<FakeAlsaDevice> ("pulse", log);
        device->open (3, 3, 48000.0, 256);
        EXPECT_TRUE (DeviceCloser::closeWithin (device, 10000));
        ASSERT_NE (device, nullptr) << "closed in time: still the owner's";
        EXPECT_FALSE (device->isOpen());
        EXPECT_FALSE (log->destroyed.load());
    }

    auto log = std::make_shared<FakeAlsaDeviceLog>();
    std::shared_ptr<juce::AudioIODevice> device = std::make_shared<FakeAlsaDevice> ("pulse", log);
    device->open (3, 3, 48000.0, 256);
    log->closeHangs = true;
    const auto start = Clock::now();
    EXPECT_FALSE (DeviceCloser::closeWithin (device, 200));
    EXPECT_GE (secondsSince (start), 0.19) << "it waited as long as it was told";
    EXPECT_EQ (device, nullptr);
    log->releaseTheClose();
    EXPECT_TRUE (log->waitForDestruction (10000));
}

TEST (PulseAlsaDevice, AnOrdinaryCloseIsWaitedFor)
{
    // While the server is there the close is waited for, up to the framework's own time for it.
    PulseRig rig;
    ASSERT_EQ (rig.open(), "");
    rig.log->closeHangs = true;
    std::thread release ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (300)); rig.log->releaseTheClose(); });
    rig.device->close();
    release.join();
    EXPECT_NE (rig.device->getAlsaDevice(), nullptr) << "closed in time: kept";
    EXPECT_FALSE (rig.device->isOpen());
    ASSERT_EQ (rig.open(), "") << "and it opens again";
    rig.log->closeHangs = false;
}

} // namespace brindle::test
