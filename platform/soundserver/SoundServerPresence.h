#pragma once

namespace brindle
{

/** Whether the sound server a device plays through is still the one it opened on: the server's
    own word that it went (its connection closed), which a device's callbacks cannot give (they
    stop coming just as they do while the server holds a stream back).

    Threading: message thread. */
struct SoundServerPresence
{
    virtual ~SoundServerPresence() = default;

    /** True once the server, reached before, has gone; stays true. */
    virtual bool serverWent() = 0;

    /** Whether the server was reached at all. */
    virtual bool reachedServer() const = 0;
};

} // namespace brindle
