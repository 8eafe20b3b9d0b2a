/*
 * Drives a whole application through ApplicationFixture: each test initialises it, plays page
 * events into its view with postPageEvent, and checks what the application did (settings opened, a
 * link opened, the router running) and what it sent back to the page, read with sentOf. The tray
 * icon is judged by drawing it and reading its middle pixel. A "devices" report is only looked for
 * after setShowing (true) and the page's "ready" event. Every test ends with shutdown before the
 * fixture goes.
 */
#include "VarObject.h"
#include "ApplicationFixture.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace brindle::test
{

namespace
{
    // The tray must have a size first, which is why the tests set 64 by 64: then the pixel read is
    // (32, 32), and it counts as drawn when its alpha is over 128, that is, more than half opaque.
    bool trayShowsRunning (DuzezavureApplication::Tray& tray)
    {
        // The dot in the ring's middle is drawn only while audio is being corrected.
        const auto snapshot = tray.createComponentSnapshot (tray.getLocalBounds());
        return snapshot.getPixelAt (snapshot.getWidth() / 2, snapshot.getHeight() / 2).getAlpha() > 128;
    }
}

TEST (ConsoleWiring, TheWindowShowsTheConsoleAndTheConsoleReachesTheApplicationsServices)
{
    ApplicationFixture f;
    f.app->initialise ({});
    ASSERT_NE (f.view, nullptr);
    EXPECT_EQ (f.app->getWindow()->getContentComponent(), &f.app->getWindow()->getConsole());
    // Initialising loads the console's page exactly once.
    EXPECT_EQ (f.view->visitedURLs.size(), 1);

    // The results are checked right after posting, with no pumping, so both shell actions must be
    // handled within postPageEvent.
    f.view->postPageEvent ("shell", object ({ { "action", "soundsettings" } }));
    f.view->postPageEvent ("shell", object ({ { "action", "openurl" }, { "url", "https://vb-audio.com/Cable/" } }));
    EXPECT_EQ (f.soundSettings.opens, 1);
    EXPECT_EQ (f.openedInBrowser, juce::StringArray ("https://vb-audio.com/Cable/"));
    f.app->shutdown();
}

TEST (ConsoleWiring, ARouteFromTheConsoleRedrawsTheTrayIcon)
{
    ApplicationFixture f;
    f.app->initialise ({});
    auto& tray = *f.app->getTray();
    tray.setSize (64, 64);
    // With no route running, the middle of the icon is blank.
    ASSERT_FALSE (trayShowsRunning (tray));

    // The route is checked as running straight after the event, so it must start within
    // postPageEvent, and the tray must redraw from that same call.
    f.view->postPageEvent ("route", object ({ { "deviceType", "Simulated" }, { "inputDevice", "CABLE Output" },
                                              { "outputDevice", SimulatedSoundCard::speakersName } }));

    ASSERT_TRUE (f.app->getRouter().isRunning());
    EXPECT_TRUE (trayShowsRunning (tray));
    f.app->shutdown();
}

TEST (ConsoleWiring, AStartOnTheDefaultPlaybackDeviceOffersThatDevicesRatesAndBufferSizes)
{
    // A stored route that names no output plays on the default playback device: the page's
    // lists are that device's, as they would be had it been named.
    for (const auto& stored : { juce::String(), juce::String (SimulatedSoundCard::speakersName) })
    {
        ApplicationFixture f;
        // Settings are written before initialise so that the application starts with this stored
        // route; one run has an empty output, the other names the speakers.
        f.writeSettings (ApplicationFixture::routeJson ("CABLE Output", stored));
        f.app->initialise ({});
        f.view->setShowing (true);
        f.view->postPageEvent ("ready");

        // One "ready" gives exactly one report, whose selected output is filled in even when the
        // stored one was empty.
        const auto sent = f.view->sentOf ("devices");
        ASSERT_EQ (sent.size(), 1u);
        const auto& report = sent[0].payload;
        EXPECT_EQ (report["selected"]["outputDevice"].toString(), SimulatedSoundCard::speakersName);
        EXPECT_TRUE (report["rates"].getArray()->contains (48000.0)) << "stored output \"" << stored << "\": " << sent[0].json;
        EXPECT_GT (report["bufferSizes"].getArray()->size(), 0) << sent[0].json;
        // The filled-in name is only shown: the stored route keeps its empty output.
        EXPECT_EQ (f.app->getSettings().getRouting().outputDevice, stored) << "the stored route is not completed";
        f.app->shutdown();
    }
}

TEST (ConsoleWiring, DeviceListChangesReachThePageOnlyOnceItIsReady)
{
    ApplicationFixture f;
    f.writeSettings (ApplicationFixture::routeJson ("CABLE Output", SimulatedSoundCard::speakersName));
    f.app->initialise ({});
    f.view->setShowing (true);

    f.app->refreshConsoleDevices();
    // Without "ready", a refresh sends the page nothing.
    EXPECT_TRUE (f.view->sentOf ("devices").empty()) << "before ready";

    f.view->postPageEvent ("ready");
    // Cleared after "ready" so that only the report caused by the new device is looked at; that
    // one arrives later, hence pumpUntil.
    f.view->sent.clear();
    f.audio->add (SimulatedDeviceConfig::output ("USB Headphones"));
    ASSERT_TRUE (pumpUntil ([&] { return ! f.view->sentOf ("devices").empty(); }));
    EXPECT_TRUE (f.view->sentOf ("devices")[0].payload["outputs"].getArray()->contains ("USB Headphones"))
        << f.view->sentOf ("devices")[0].json;
    f.app->shutdown();
}

// Speakers that stop by themselves stop the route: the page is sent the report that says so,
// and the tray icon no longer shows audio being corrected.
TEST (ConsoleWiring, ADeviceThatStopsByItselfReachesThePageAndTheTrayIcon)
{
    ApplicationFixture f;
    // The speakers are made to halt their stream by themselves while the route plays them.
    f.audio->add (SimulatedDeviceConfig::output ("USB Speakers").withStreamHalt (48000));
    f.writeSettings (ApplicationFixture::routeJson ("CABLE Output", "USB Speakers"));
    f.app->initialise ({});
    auto& tray = *f.app->getTray();
    tray.setSize (64, 64);
    f.view->setShowing (true);
    f.view->postPageEvent ("ready");
    ASSERT_TRUE (f.app->getRouter().isRunning());
    ASSERT_TRUE (trayShowsRunning (tray));
    f.view->sent.clear();

    // Simulated time goes forward 100 ms at a time, with a device check after each step, for at
    // most 30 steps (3 s), and stops early once the router has stopped.
    for (int check = 0; check < 30 && f.app->getRouter().isRunning(); ++check)
    {
        f.audio->advance (std::chrono::milliseconds (100));
        f.app->getRouter().checkDevices();
    }

    ASSERT_FALSE (f.app->getRouter().isRunning());
    const auto sent = f.view->sentOf ("devices");
    // The stop yields exactly one report, whose status says not running and names the device.
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_FALSE ((bool) sent[0].payload["status"]["running"]) << sent[0].json;
    EXPECT_EQ (sent[0].payload["status"]["error"].toString(), "USB Speakers stopped.");
    EXPECT_FALSE (trayShowsRunning (tray));
    f.app->shutdown();
}

} // namespace brindle::test
