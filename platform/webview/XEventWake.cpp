// The framework's own connection to the X server and its Xlib, which it loads itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XEventWake.h"

namespace brindle
{

namespace
{
    // A stranded event waits at most this long.
    constexpr int lookEveryMs = 40;

    ::Display* frameworkDisplay()
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        return system != nullptr ? system->getDisplay() : nullptr;
    }
}

XEventWake::XEventWake()
{
    // The framework connects to the display with its first window, which may come later.
    startTimer (lookEveryMs);
}

XEventWake::~XEventWake()
{
    stopTimer();
    auto* display = frameworkDisplay();

    if (display == nullptr || window == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xDestroyWindow (display, (::Window) window);
    juce::X11Symbols::getInstance()->xFlush (display);
}

void XEventWake::timerCallback()
{
    auto* display = frameworkDisplay();

    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();

    if (window == 0)
    {
        const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
        XSetWindowAttributes attributes {};
        window = (unsigned long) x->xCreateWindow (display, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                                   CopyFromParent, 0, &attributes);
    }

    // Only what is already in the queue: this reads nothing off the socket.
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = (::Window) window;
    wake.xclient.message_type = None;
    wake.xclient.format = 32;
    x->xSendEvent (display, (::Window) window, False, NoEventMask, &wake);
    x->xFlush (display);
}

} // namespace brindle
