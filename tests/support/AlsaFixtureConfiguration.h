#pragma once

#include "ScopedEnvironmentVariable.h"

#include <alsa/asoundlib.h>

namespace brindle::test
{

/** The tests' own ALSA configuration (tests/fixtures/alsa/pcms.conf) as ALSA's, in place of the
    machine's whole one, for one scope; the machine's again afterwards. Needs BRINDLE_SOURCE_DIR. */
class AlsaFixtureConfiguration
{
public:
    AlsaFixtureConfiguration() { snd_config_update_free_global(); }
    ~AlsaFixtureConfiguration() { snd_config_update_free_global(); }

private:
    ScopedEnvironmentVariable path { "ALSA_CONFIG_PATH", BRINDLE_SOURCE_DIR "/tests/fixtures/alsa/pcms.conf" };
};

} // namespace brindle::test
