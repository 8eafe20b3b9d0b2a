#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brindle
{

/** Has the framework read the X events that wait in Xlib's queue.

    The framework reads its X events when the connection's socket becomes readable. A call that
    waits for an answer from the server, made outside that reader (the framework's embedding
    makes several: window queries and syncs), reads whatever events came before the answer into
    Xlib's queue, and there they wait until some later byte makes the socket readable again. On
    a window where nothing else happens that can be never: the notice that the embedded console
    wants to be mapped sat there, and the console stayed unmapped (a page that runs, shows
    nothing and takes no drop). So a timer looks at the queue, and when events wait in it, a
    message sent to a window of our own makes the socket readable, and the reader takes them
    all.

    Threading: message thread. Without an X display it does nothing. */
class XEventWake final : private juce::Timer
{
public:
    XEventWake();
    ~XEventWake() override;

private:
    void timerCallback() override;

    unsigned long window = 0;   // never shown: the wake-up's address

    JUCE_DECLARE_NON_COPYABLE (XEventWake)
};

} // namespace brindle
