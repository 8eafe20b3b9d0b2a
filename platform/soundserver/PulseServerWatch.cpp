#include "PulseServerWatch.h"

#include <chrono>
#include <thread>

namespace brindle
{

PulseServerWatch::PulseServerWatch (const PulseFunctions& functions)
    : pulse (functions)
{
    if (! pulse.available())
        return;

    loop = pulse.mainloopNew();

    if (loop == nullptr)
        return;

    context = pulse.contextNew (pulse.mainloopGetApi (loop), "Duzezavure");

    // Never starts a server: a watch of one that is not there has nothing to tell.
    if (context == nullptr || pulse.contextConnect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;

    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (connectWaitMs);

    for (;;)
    {
        look();
        const auto state = pulse.contextGetState (context);

        if (reached || ! PA_CONTEXT_IS_GOOD (state) || std::chrono::steady_clock::now() >= giveUpAt)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

PulseServerWatch::~PulseServerWatch()
{
    if (context != nullptr)
    {
        pulse.contextDisconnect (context);
        pulse.contextUnref (context);
    }

    if (loop != nullptr)
        pulse.mainloopFree (loop);
}

bool PulseServerWatch::serverWent()
{
    look();
    return went;
}

void PulseServerWatch::look()
{
    if (context == nullptr || went)
        return;

    // What has arrived is dispatched, nothing is waited for; a closed socket shows at once.
    for (int i = 0; i < 16 && pulse.mainloopIterate (loop, 0, nullptr) > 0; ++i)
    {
    }

    const auto state = pulse.contextGetState (context);
    reached = reached || state == PA_CONTEXT_READY;
    went = reached && ! PA_CONTEXT_IS_GOOD (state);
}

} // namespace brindle
