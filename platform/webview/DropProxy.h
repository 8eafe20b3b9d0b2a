#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brindle
{

/** Hands the files dropped on a top-level window to another client's window embedded in it: the
    plug that shows the console's page. Drag sources send their messages (XDND) to the top-level
    window under the pointer, which the framework answers for itself, so a page embedded by
    XEmbed would never hear of a drop; a top level that names a proxy has them sent to the proxy
    instead. The plug names itself as its own proxy (which the protocol asks of a proxy), so a
    plug that is gone names nothing and sources fall back to the top level.

    Threading: message thread. */
class DropProxy
{
public:
    DropProxy() = default;
    ~DropProxy();

    /** From now on the drops on the window that shows `inWindow` go to `plugWindow`. */
    void pointAt (juce::Component& inWindow, unsigned long plugWindow);

    /** The window takes its drops back. */
    void release();

private:
    unsigned long topLevel = 0;

    JUCE_DECLARE_NON_COPYABLE (DropProxy)
};

} // namespace brindle
