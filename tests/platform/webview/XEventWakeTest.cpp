#include "MessageLoop.h"

#include <gtest/gtest.h>

// The framework's own connection to the X server and its Xlib, which it loads itself; after the
// test framework, whose names Xlib's macros would take.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/webview/XEventWake.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>

#include <memory>

namespace brindle::test
{

namespace
{
    constexpr long xembedMapped = 1;

    /** A window of another client, as the console's plug is: it says through its XEmbed info
        whether it wants to be mapped, and its embedder maps it. */
    struct OtherClientsWindow
    {
        ::Display* display = XOpenDisplay (nullptr);
        ::Window window = 0;

        OtherClientsWindow()
        {
            if (display == nullptr)
                return;

            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 150, 0, 0, 0);
            wantsToBeMapped (false);
        }

        ~OtherClientsWindow()
        {
            if (display == nullptr)
                return;

            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }

        void wantsToBeMapped (bool mapped) const
        {
            const long info[] = { 0, mapped ? xembedMapped : 0 };
            const auto atom = XInternAtom (display, "_XEMBED_INFO", False);
            XChangeProperty (display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (info), 2);
            XSync (display, False);
        }

        bool isMapped() const
        {
            XWindowAttributes attributes {};
            return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state != IsUnmapped;
        }

        bool isEmbedded() const
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return false;

            if (children != nullptr)
                XFree (children);

            return parent != root;
        }
    };

    // On the desktop but never shown: nothing is painted, so no other event turns up to make the
    // framework's socket readable by chance.
    struct Window final : juce::Component
    {
        Window()
        {
            setBounds (60, 60, 320, 240);
            addToDesktop (0);
        }

        void resized() override { for (auto* c : getChildren()) c->setBounds (getLocalBounds()); }
    };

    /** A round trip on the framework's connection, outside its reader, as its embedding makes:
        it reads ahead whatever events came before the answer. */
    void queryTheServer()
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
    }
}

// Embedded in the window, a client asks to be mapped, and a query of the framework's reads that
// notice ahead before its reader sees it. Nothing else happens on the window, so the socket
// never turns readable again: the framework alone would never read the notice, and the client
// would stay unmapped.
TEST (XEventWake, AnEmbeddedClientAskingToBeMappedIsMappedThoughAQueryReadItsNoticeAhead)
{
    // Made before the window, as the console's web view is made before its window.
    XEventWake wake;
    OtherClientsWindow client;
    ASSERT_NE (client.display, nullptr) << "no X display";

    Window window;
    juce::XEmbedComponent embedding (client.window, false, false);
    window.addAndMakeVisible (embedding);
    ASSERT_TRUE (pumpUntil ([&] { return client.isEmbedded(); }, 10000)) << "the client was never taken in";
    ASSERT_FALSE (client.isMapped());

    client.wantsToBeMapped (true);
    queryTheServer();

    EXPECT_TRUE (pumpUntil ([&] { return client.isMapped(); }, 10000)) << "the client's wish to be mapped was never read";
}

} // namespace brindle::test
