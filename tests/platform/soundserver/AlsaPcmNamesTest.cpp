// The ALSA type's device names told back to ALSA's PCMs, and which of them are PulseAudio's
// plug-in, on a configuration of the test's own (tests/fixtures/alsa/pcms.conf) in place of the
// machine's.
#include "AlsaFixtureConfiguration.h"

#include "platform/soundserver/AlsaPcmNames.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

namespace brindle::test
{

TEST (AlsaPcmNames, FindsThePcmBehindEachNameAsTheTypeNamesIt)
{
    AlsaFixtureConfiguration configuration;

    struct Case { const char* name; bool asInput; const char* pcm; };
    const Case cases[] = {
        { "PulseAudio Sound Server", false, "pulse" },
        { "PulseAudio Sound Server", true, "pulse" },
        { "Playback/recording through the PulseAudio sound server", false, "default" },
        { "Plugin for channel upmix", false, "upmix" },
        { "A sound card", true, "card" },
        { "Default ALSA Output", false, "default" },                         // the type's own names
        { "Pulseaudio input", true, "pulse" },
        { "No such device", false, "" },
        { "", false, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AlsaPcmNames::findPcm (c.name, c.asInput), c.pcm) << c.name << (c.asInput ? " (input)" : " (output)");
}

TEST (AlsaPcmNames, TellsThePulseAudioPlugInThroughThePlugsInFrontOfIt)
{
    AlsaFixtureConfiguration configuration;

    struct Case { const char* pcm; bool pulse; };
    const Case cases[] = {
        { "pulse", true },
        { "default", true },
        { "upmix", true },          // a plug whose slave is the plug-in
        { "inline", true },         // the plug-in defined in place
        { "card", false },
        { "circle", false },        // a plug of itself ends the search, not the program
        { "nothing", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AlsaPcmNames::isPulseAudio (c.pcm), c.pulse) << c.pcm;
}

} // namespace brindle::test
