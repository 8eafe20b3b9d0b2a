// The JACK type and its devices against a server in memory: what is listed, what opens, what a
// cycle hands over, and what a device can tell of its own stop; and that the whole run keeps to
// one client of the server, whatever is listed and opened.
#include "FakeJackServer.h"
#include "MessageLoop.h"

#include "platform/soundserver/DeviceTypeAbilities.h"
#include "platform/soundserver/JackDevice.h"
#include "platform/soundserver/JackDeviceType.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>

namespace brindle::test
{

namespace
{
    juce::BigInteger stereo()
    {
        juce::BigInteger mask;
        mask.setRange (0, 2, true);
        return mask;
    }

    // A desktop's server: a cable and speakers (sinks), a microphone, and a player's stream.
    void addDesktop (FakeJackServer& server)
    {
        server.addSink ("Virtual_Cable");
        server.addSink ("Speakers");
        server.addClient ("Microphone", {}, { "capture_FL", "capture_FR" });
        server.addClient ("Player", {}, { "output_FL", "output_FR" });
    }

    /** Counts its blocks and keeps the first sample of each input it was given; writes `out`. */
    struct CountingCallback final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            if (stopped.load())
                calledAfterStop = true;
            inputsSeen = numInputs;
            outputsSeen = numOutputs;
            firstInputSample = numInputs > 0 ? inputs[0][0] : 0.0f;
            for (int c = 0; c < numOutputs; ++c)
                for (int i = 0; i < numSamples; ++i)
                    outputs[c][i] = out;
            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override { stopped = false; }
        void audioDeviceStopped() override { stopped = true; }

        std::atomic<int> blocks { 0 };
        std::atomic<bool> stopped { true };
        std::atomic<bool> calledAfterStop { false };
        int inputsSeen = 0, outputsSeen = 0;
        float firstInputSample = 0.0f;
        float out = 0.5f;
    };

    std::unique_ptr<juce::AudioIODevice> openDevice (JackDeviceType& type, const char* input, const char* output, juce::String& error)
    {
        type.scanForDevices();
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice (output, input));
        if (device != nullptr)
            error = device->open (stereo(), stereo(), 48000, 256);
        return device;
    }
}

TEST (JackDeviceType, ListsTheServersClientsByTheirPortsAndTheSinksAsMonitors)
{
    FakeJackServer server;
    addDesktop (server);
    JackDeviceType type (server.functions());
    type.scanForDevices();

    EXPECT_EQ (type.getDeviceNames (true), juce::StringArray ({ "Virtual_Cable", "Speakers", "Microphone", "Player" }));
    EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ({ "Virtual_Cable", "Speakers" }));
    EXPECT_EQ (type.findMonitorClients(), juce::StringArray ({ "Virtual_Cable", "Speakers" }));
    EXPECT_TRUE (DeviceTypeAbilities::carriesBothEndsInOneDevice (type));

    // The process's own client, with a route's ports on it, is never one of the devices.
    juce::String error;
    const auto device = openDevice (type, "Virtual_Cable", "Speakers", error);
    ASSERT_TRUE (error.isEmpty()) << error;
    type.scanForDevices();
    EXPECT_FALSE (type.getDeviceNames (true).contains (JackDeviceType::clientName));
    EXPECT_FALSE (type.getDeviceNames (false).contains (JackDeviceType::clientName));
}

// Listing, asking for monitors, the device report's question of rates, and routes opened and
// closed again and again: one client of the server for all of it, never closed while it serves.
TEST (JackDeviceType, TheWholeRunKeepsToOneClientOfTheServer)
{
    FakeJackServer server;
    addDesktop (server);
    JackDeviceType type (server.functions());
    EXPECT_TRUE (type.serverAnswers());

    for (int round = 0; round < 20; ++round)
    {
        juce::String error;
        auto device = openDevice (type, "Virtual_Cable", "Speakers", error);
        ASSERT_TRUE (error.isEmpty()) << error;
        CountingCallback callback;
        device->start (&callback);

        // What the console asks while the route runs: the lists, the monitors, and the rates of
        // the shown output through a device made for the question and let go unopened.
        type.scanForDevices();
        type.findMonitorClients();
        {
            const std::unique_ptr<juce::AudioIODevice> asked (type.createDevice ("Speakers", {}));
            ASSERT_NE (asked, nullptr);
            EXPECT_EQ (asked->getAvailableSampleRates(), juce::Array<double> ({ 48000.0 }));
            EXPECT_EQ (asked->getAvailableBufferSizes(), juce::Array<int> ({ 1024 }));
        }

        ASSERT_EQ (server.runCycle (256), 1) << "the route still runs, round " << round;
        EXPECT_EQ (callback.blocks.load(), 1);
        device.reset();
    }

    EXPECT_EQ (server.getClientsOpened(), 1);
    EXPECT_EQ (server.getClientsClosed(), 0);
    EXPECT_EQ (server.getOwnPorts(), 0) << "every route's ports were let go";
}

TEST (JackDeviceType, MakesADeviceOnlyForNamesTheServerHas)
{
    FakeJackServer server;
    addDesktop (server);
    JackDeviceType type (server.functions());
    type.scanForDevices();

    struct Case { const char* output; const char* input; bool made; };
    const Case cases[] = {
        { "Speakers", "Virtual_Cable", true },
        { "Speakers", "", true },
        { "", "Microphone", true },
        { "Speakers", "Cable", false },          // a cable that was unloaded
        { "Headphones", "Virtual_Cable", false },
        { "Player", "Virtual_Cable", false },    // a client without inputs is no output
        { "", "", false },
    };

    for (const auto& c : cases)
    {
        const std::unique_ptr<juce::AudioIODevice> device (type.createDevice (c.output, c.input));
        EXPECT_EQ (device != nullptr, c.made) << "'" << c.input << "' to '" << c.output << "'";
    }
}

TEST (JackDevice, OpensOnlyWhenEveryEndIsConnectedAndLeavesNothingBehindWhenItCannot)
{
    struct Case { const char* name; const char* input; const char* output; const char* refused; const char* error; };
    const Case cases[] = {
        { "connected", "Virtual_Cable", "Speakers", "", "" },
        { "the cable refuses", "Virtual_Cable", "Speakers", "Virtual_Cable", "Could not open Virtual_Cable." },
        { "the speakers refuse", "Virtual_Cable", "Speakers", "Speakers", "Could not open Speakers." },
    };

    for (const auto& c : cases)
    {
        FakeJackServer server;
        addDesktop (server);
        server.refuseConnectionsTo (c.refused);
        JackDeviceType type (server.functions());
        juce::String error;
        const auto device = openDevice (type, c.input, c.output, error);
        ASSERT_NE (device, nullptr) << c.name;
        EXPECT_EQ (error, c.error) << c.name;

        if (error.isEmpty())
        {
            EXPECT_EQ (server.getConnections(), juce::StringArray ({ "Virtual_Cable:monitor_FL>Duzezavure:in_1", "Virtual_Cable:monitor_FR>Duzezavure:in_2",
                                                                     "Duzezavure:out_1>Speakers:playback_FL", "Duzezavure:out_2>Speakers:playback_FR" }));
            EXPECT_TRUE (device->isOpen());
            EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
        }
        else
        {
            EXPECT_FALSE (device->isOpen()) << c.name;
            EXPECT_EQ (server.getOwnPorts(), 0) << c.name;
            EXPECT_TRUE (server.getConnections().isEmpty()) << c.name;
            EXPECT_FALSE (server.isActive (JackDeviceType::clientName)) << c.name;
        }
    }
}

TEST (JackDevice, AMonoSourceGivesOneInputAndAnEndWithoutPortsOfItsKindDoesNotOpen)
{
    FakeJackServer server;
    addDesktop (server);
    server.addClient ("Mono", {}, { "out" });
    JackDeviceType type (server.functions());

    juce::String error;
    auto device = openDevice (type, "Mono", "Speakers", error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1);
    device.reset();

    // A client named as the source with no outputs to take audio from, or one that left after
    // the device was made, does not open.
    server.addClient ("Headset", { "playback_MONO" }, {});
    JackDevice headset (JackClient::open (server.functions(), "Duzezavure"), "Headset", "Speakers");
    EXPECT_EQ (headset.open (stereo(), stereo(), 48000, 256), "Could not open Headset.");

    type.scanForDevices();
    device.reset (type.createDevice ("Speakers", "Virtual_Cable"));
    server.removeClient ("Speakers");
    EXPECT_EQ (device->open (stereo(), stereo(), 48000, 256), "Could not open Speakers.");
    EXPECT_EQ (server.getOwnPorts(), 0);
}

// The callback gets the ports' buffers each cycle; after stop() returns it is never called again,
// even with cycles running all the while on another thread, and a cycle without it is silent.
TEST (JackDevice, ACycleHandsItsPortsToTheCallbackAndNoneReachesItAfterStop)
{
    FakeJackServer server;
    addDesktop (server);
    JackDeviceType type (server.functions());
    juce::String error;
    const auto device = openDevice (type, "Virtual_Cable", "Speakers", error);
    ASSERT_TRUE (error.isEmpty()) << error;

    CountingCallback callback;
    device->start (&callback);
    ASSERT_EQ (server.runCycle (256, 0.25f), 1);
    EXPECT_EQ (callback.blocks.load(), 1);
    EXPECT_EQ (callback.inputsSeen, 2);
    EXPECT_EQ (callback.outputsSeen, 2);
    EXPECT_EQ (callback.firstInputSample, 0.25f);
    EXPECT_EQ (server.written ("Duzezavure:out_2")[255], 0.5f);

    std::atomic<bool> cycling { true };
    std::thread cycles ([&] { while (cycling) server.runCycle (64, 0.1f); });

    // Each round stops the callback once a cycle has reached it, while cycles go on.
    for (int i = 0; i < 100; ++i)
    {
        const int before = callback.blocks;
        device->start (&callback);
        while (callback.blocks == before)
            std::this_thread::yield();
        device->stop();
        ASSERT_FALSE (callback.calledAfterStop.load()) << "round " << i;
    }

    cycling = false;
    cycles.join();

    const int blocks = callback.blocks;
    server.runCycle (256, 0.25f);
    EXPECT_EQ (callback.blocks.load(), blocks);
    EXPECT_EQ (server.written ("Duzezavure:out_1")[0], 0.0f) << "silence without a callback";
}

TEST (JackDevice, TellsWhyItStoppedWhereItsCallbacksCannot)
{
    FakeJackServer server;
    addDesktop (server);
    JackDeviceType type (server.functions());
    juce::String error;
    auto device = openDevice (type, "Virtual_Cable", "Speakers", error);
    ASSERT_TRUE (error.isEmpty()) << error;

    EXPECT_EQ (DeviceTypeAbilities::whyStopped (*device), "");
    server.reportXRun();
    server.reportXRun();
    EXPECT_EQ (device->getXRunCount(), 2);

    // Other clients coming and going stop nothing; the speakers leaving does.
    server.addClient ("Browser", {}, { "output_FL" });
    server.removeClient ("Player");
    EXPECT_EQ (DeviceTypeAbilities::whyStopped (*device), "");
    server.removeClient ("Speakers");
    EXPECT_EQ (DeviceTypeAbilities::whyStopped (*device), "Speakers stopped.");
    EXPECT_EQ (DeviceTypeAbilities::whyStopped (*device), "Speakers stopped.") << "it stays said";

    device.reset();
    device = openDevice (type, "Virtual_Cable", "", error);
    ASSERT_TRUE (error.isEmpty()) << error;
    server.removeClient ("Virtual_Cable");
    EXPECT_EQ (DeviceTypeAbilities::whyStopped (*device), "Virtual_Cable stopped.");

    server.addSink ("Cable");
    device.reset();
    device = openDevice (type, "Cable", "", error);
    ASSERT_TRUE (error.isEmpty()) << error;
    server.stop();
    EXPECT_EQ (DeviceTypeAbilities::whyStopped (*device), "The sound server stopped.");
    EXPECT_EQ (device->getCurrentSampleRate(), 0.0);
}

// Once the server shut its client down, nothing of that server is listed or kept: the client is
// closed as soon as the device on it lets go, and a server that comes back is listed through a
// client of its own.
TEST (JackDeviceType, AClientTheServerShutDownIsClosedAndAServerThatCameBackGetsANewOne)
{
    FakeJackServer server;
    addDesktop (server);
    JackDeviceType type (server.functions());
    juce::String error;
    auto device = openDevice (type, "Virtual_Cable", "Speakers", error);
    ASSERT_TRUE (error.isEmpty()) << error;

    server.stop();
    type.scanForDevices();
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    EXPECT_EQ (type.createDevice ("Speakers", "Virtual_Cable"), nullptr);
    EXPECT_EQ (server.getOpenClients(), 1) << "held by the device until it closes";

    device.reset();
    EXPECT_EQ (server.getOpenClients(), 0) << "none of ours left in the server's graph";

    server.restart();
    server.addSink ("Virtual_Cable");
    server.addSink ("Speakers");
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ({ "Virtual_Cable", "Speakers" }));
    device = openDevice (type, "Virtual_Cable", "Speakers", error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (server.getClientsOpened(), 2);
}

// PipeWire's library tells a client that runs no route nothing, not even that its server went. A
// client kept from a server that is no longer the one there is let go at the next scan, and the
// new server is listed through a client of its own.
TEST (JackDeviceType, AnIdleClientOfAServerThatWentUnheardIsLetGoOnceAnotherServerIsThere)
{
    FakeJackServer server;
    addDesktop (server);
    juce::String serverThere = "7:100";
    JackDeviceType type (server.functions(), [&] { return serverThere; });
    type.scanForDevices();
    ASSERT_EQ (server.getClientsOpened(), 1);

    server.stop();
    server.restart();
    server.addSink ("Headphones");
    serverThere = "7:101";

    type.scanForDevices();
    EXPECT_EQ (server.getClientsOpened(), 2) << "a client of the new server";
    EXPECT_EQ (server.getClientsClosed(), 1) << "the one of the old server closed";
    EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ({ "Headphones" }));

    type.scanForDevices();
    EXPECT_EQ (server.getClientsOpened(), 2) << "and kept while that server is there";
}

// A server that answered but could not take the client (jackd refuses a new client when its wait
// for another client's answer was cut short by a signal) is asked again, a few times; where no
// server answers, once.
TEST (JackDeviceType, AServerThatCouldNotTakeTheClientIsAskedAgain)
{
    FakeJackServer server;
    server.behaveAsJackdsLibrary();
    addDesktop (server);
    JackDeviceType type (server.functions());

    server.refuseNextOpens (2);
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ({ "Virtual_Cable", "Speakers" }));
    EXPECT_EQ (server.getOpensAsked(), 3);

    // Refused every time: nothing listed, and the next scan asks again.
    server.stop();
    type.scanForDevices();
    server.restart();
    addDesktop (server);
    server.refuseNextOpens (100);
    const int before = server.getOpensAsked();
    type.scanForDevices();
    EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
    EXPECT_EQ (server.getOpensAsked() - before, 3);

    server.stop();
    const int whileStopped = server.getOpensAsked();
    type.scanForDevices();
    EXPECT_EQ (server.getOpensAsked() - whileStopped, 1) << "no server: asked once";
}

// jackd's library takes no call on a client its server shut down, and frees every such client
// itself at the next client open, whether a server answers then or not. A route's device that
// still holds its client when the lists are asked again, as the console asks them once the
// server went, lets go of it without a call; and so does the listing client, server restart
// after server restart.
TEST (JackDeviceType, OnJackdsLibraryAClientTheServerShutDownIsNeverCalledAgain)
{
    FakeJackServer server;
    server.behaveAsJackdsLibrary();
    addDesktop (server);
    JackDeviceType type (server.functions());
    juce::String error;
    auto device = openDevice (type, "Virtual_Cable", "Speakers", error);
    ASSERT_TRUE (error.isEmpty()) << error;
    CountingCallback callback;
    device->start (&callback);

    server.stop();
    EXPECT_EQ (dynamic_cast<JackDevice&> (*device).whyStopped(), "The sound server stopped.");
    type.scanForDevices();
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    device.reset();
    EXPECT_EQ (server.getCallsAfterShutdown().joinIntoString (", "), "") << "the route's client";

    for (int restart = 0; restart < 30; ++restart)
    {
        server.restart();
        server.addSink ("Speakers");
        type.scanForDevices();
        ASSERT_EQ (type.getDeviceNames (false), juce::StringArray ({ "Speakers" })) << "restart " << restart;
        server.stop();
        type.scanForDevices();
        EXPECT_TRUE (type.findMonitorClients().isEmpty());
        ASSERT_EQ (server.getCallsAfterShutdown().joinIntoString (", "), "") << "the listing client, restart " << restart;
    }

    server.restart();
    addDesktop (server);
    device = openDevice (type, "Virtual_Cable", "Speakers", error);
    ASSERT_TRUE (error.isEmpty()) << error;
    device->start (&callback);
    EXPECT_EQ (server.runCycle (256), 1) << "a route on the server that came back runs";
    EXPECT_EQ (server.getOpenClients(), 1) << "every client of a server that went was freed by the library";
}

// jackd's library cancels its own threads when a client closes, also one that is inside a callback
// of ours. The callback finishes first, and the thread ends once it is back in the library:
// cancelled while the shutdown notice posts its message (a write, where a cancellation may act, in
// a function that must not throw), the thread would have ended the whole process.
TEST (JackClient, ALibraryThreadCancelledWhileInACallbackEndsOnlyOnceItIsBackInTheLibrary)
{
    FakeJackServer server;
    server.behaveAsJackdsLibrary();
    const auto client = JackClient::open (server.functions(), JackDeviceType::clientName);
    ASSERT_NE (client, nullptr);
    int changes = 0;
    client->onChanged = [&] { ++changes; };

    struct Notifier
    {
        FakeJackServer& server;
        std::atomic<bool> ready { false }, cancelAsked { false }, backInTheLibrary { false };

        static void* run (void* self)
        {
            auto& n = *static_cast<Notifier*> (self);
            ::pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, nullptr);
            n.ready = true;
            while (! n.cancelAsked)
                std::this_thread::yield();

            // The cancellation is pending from here on: the first cancellation point acts on it.
            ::pthread_setcancelstate (PTHREAD_CANCEL_ENABLE, nullptr);
            n.server.stop();
            n.backInTheLibrary = true;
            ::pthread_testcancel();
            return nullptr;
        }
    } notifier { server };

    pthread_t thread {};
    ASSERT_EQ (::pthread_create (&thread, nullptr, Notifier::run, &notifier), 0);
    while (! notifier.ready)
        std::this_thread::yield();
    ::pthread_cancel (thread);
    notifier.cancelAsked = true;
    void* result = nullptr;
    ASSERT_EQ (::pthread_join (thread, &result), 0);

    EXPECT_EQ (result, PTHREAD_CANCELED);
    EXPECT_TRUE (notifier.backInTheLibrary.load()) << "cancelled inside the callback";
    EXPECT_TRUE (client->hasShutDown());
    EXPECT_TRUE (pumpUntil ([&] { return changes == 1; })) << "the shutdown's message arrives";
}

} // namespace brindle::test
