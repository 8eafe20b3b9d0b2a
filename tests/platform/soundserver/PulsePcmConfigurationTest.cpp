// ALSA's configuration with a PCM's PulseAudio plug-ins keeping their streams through an
// underrun, on a configuration of the test's own (tests/fixtures/alsa/pcms.conf): the plug-in is
// found wherever the PCM's definition puts it, told so whatever the definition said, and ALSA's
// own configuration is left as it was.
#include "AlsaFixtureConfiguration.h"

#include "platform/soundserver/PulsePcmConfiguration.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

namespace brindle::test
{

namespace
{
    // The string or integer at `key` under `node`, as text; empty where there is none.
    std::string valueAt (snd_config_t* node, const std::string& key)
    {
        snd_config_t* found = nullptr;

        if (node == nullptr || snd_config_search (node, key.c_str(), &found) < 0)
            return {};

        char* text = nullptr;

        if (snd_config_get_ascii (found, &text) < 0 || text == nullptr)
            return {};

        std::string value (text);
        free (text);
        return value;
    }
}

TEST (PulsePcmConfiguration, TurnsTheUnderrunRestartOffWhereverThePlugInIs)
{
    AlsaFixtureConfiguration configuration;

    struct Case { const char* pcm; const char* pluginAt; };
    const Case cases[] = {
        { "pulse", "" },
        { "default", "" },
        { "restarting", "" },           // said so itself: overruled
        { "upmix", "slave.pcm." },      // behind a plug, the slave named: worked out in place
        { "inline", "slave.pcm." },     // behind a plug, defined in place
    };

    for (const auto& c : cases)
    {
        auto* changed = PulsePcmConfiguration::keepingStreamsThroughUnderruns (c.pcm);
        ASSERT_NE (changed, nullptr) << c.pcm;

        const auto route = std::string ("pcm.") + PulsePcmConfiguration::routeName + ".";
        EXPECT_EQ (valueAt (changed, route + c.pluginAt + "type"), "pulse") << c.pcm;
        EXPECT_EQ (valueAt (changed, route + c.pluginAt + "handle_underrun"), "0") << c.pcm;
        snd_config_delete (changed);
    }

    // ALSA's own definitions are as they were.
    snd_config_update();
    EXPECT_EQ (valueAt (snd_config, "pcm.pulse.handle_underrun"), "");
    EXPECT_EQ (valueAt (snd_config, "pcm.restarting.handle_underrun"), "true");
    EXPECT_EQ (valueAt (snd_config, "pcm.upmix.slave.pcm"), "pulse");
}

TEST (PulsePcmConfiguration, LeavesAPcmWithoutThePlugInToAlsa)
{
    {
        AlsaFixtureConfiguration configuration;

        for (const char* pcm : { "card", "circle", "nothing", "" })
            EXPECT_EQ (PulsePcmConfiguration::keepingStreamsThroughUnderruns (pcm), nullptr) << pcm;
    }

    // Opened as ALSA opens it, on the machine's configuration.
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ (PulsePcmConfiguration::open (pcm, "null", false), 0);
    snd_pcm_close (pcm);
    EXPECT_LT (PulsePcmConfiguration::open (pcm, "no such pcm", true), 0);
}

} // namespace brindle::test
