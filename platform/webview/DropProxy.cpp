// The framework's own connection to the X server and its Xlib, which it loads itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DropProxy.h"

namespace brindle
{

namespace
{
    // The XDND window property that sends drag sources' messages to the window it names instead.
    constexpr const char* proxyProperty = "XdndProxy";
}

DropProxy::~DropProxy()
{
    release();
}

void DropProxy::pointAt (juce::Component& inWindow, unsigned long plugWindow)
{
    // Any earlier proxy is taken off first, so at most one top-level window carries the property
    // at a time.
    release();

    auto* peer = inWindow.getPeer();

    if (peer == nullptr || plugWindow == 0)
        return;

    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto proxy = (::Window) plugWindow;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    const auto property = juce::XWindowSystemUtilities::Atoms::getCreating (display, proxyProperty);
    // One 32-bit item of type WINDOW, replacing any value already there; the flush sends the
    // request now instead of with the next one.
    x->xChangeProperty (display, window, property, XA_WINDOW, 32, PropModeReplace, (const unsigned char*) &proxy, 1);
    x->xFlush (display);
    topLevel = (unsigned long) window;
}

void DropProxy::release()
{
    if (topLevel == 0)
        return;

    const auto window = (::Window) topLevel;
    // Cleared before the display is checked, so the window is forgotten even when there is no
    // display left to delete the property on.
    topLevel = 0;

    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    x->xDeleteProperty (display, window, juce::XWindowSystemUtilities::Atoms::getCreating (display, proxyProperty));
    x->xFlush (display);
}

} // namespace brindle
