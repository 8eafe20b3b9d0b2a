#pragma once

#include "PulseFunctions.h"
#include "SoundServerPresence.h"

namespace brindle
{

/** The PulseAudio server as this process's PulseAudio clients reach it (the server libpulse finds
    by its own rules: PULSE_SERVER, the client configuration, the user's runtime folder), watched
    through a connection of its own that asks nothing: the connection fails the moment the server
    ends (its socket closes), whether it was stopped, killed or restarted. No server is started
    for it.

    The connection is opened in the constructor, which waits for it at most `connectWaitMs`; it is
    looked at, without waiting, each time it is asked. A server never reached is never said to
    have gone.

    Threading: message thread; it runs no thread of its own. */
class PulseServerWatch final : public SoundServerPresence
{
public:
    static constexpr int connectWaitMs = 500;

    explicit PulseServerWatch (const PulseFunctions& functions = PulseFunctions::library());
    ~PulseServerWatch() override;

    bool serverWent() override;
    bool reachedServer() const override { return reached; }

private:
    void look();

    const PulseFunctions& pulse;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool reached = false;
    bool went = false;
};

} // namespace brindle
