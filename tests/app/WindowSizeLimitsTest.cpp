#include <gtest/gtest.h>

// The framework's own connection to the X server, to read the window's size hints; after the
// test framework, whose names Xlib's macros would take.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ApplicationFixture.h"
#include "MessageLoop.h"

#include <vector>

namespace brindle::test
{

namespace
{
    /** The window's size limits as a window manager reads them (WM_NORMAL_HINTS): {min width,
        min height, max width, max height}, or nothing where the hints give none. */
    std::vector<long> sizeLimitsHinted (juce::Component& window)
    {
        auto* peer = window.getPeer();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();

        if (peer == nullptr || display == nullptr)
            return {};

        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::XWindowSystemUtilities::GetXProperty hints (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                                          XA_WM_NORMAL_HINTS, 0, 18, false, XA_WM_SIZE_HINTS);

        if (! hints.success || hints.actualFormat != 32 || hints.numItems < 9)
            return {};

        const auto* values = reinterpret_cast<const long*> (hints.data);

        if ((values[0] & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize))
            return {};

        return { values[5], values[6], values[7], values[8] };
    }
}

TEST (ApplicationLifecycle, TheWindowKeepsItsSizeLimitsWithTheWindowManagerWhereverItIsPlaced)
{
    ApplicationFixture f;
    f.app->initialise ({});
    auto& window = *f.app->getWindow();
    const std::vector<long> limits { 720, 520, 2400, 1600 };

    for (const auto& place : { juce::Rectangle<int> (40, 30, 900, 700), juce::Rectangle<int> (60, 50, 900, 700),
                               juce::Rectangle<int> (60, 50, 1300, 900) })
    {
        window.setBounds (place);
        EXPECT_TRUE (pumpUntil ([&] { return sizeLimitsHinted (window) == limits; }, 5000)) << "placed at " << place.toString();
    }

    f.app->shutdown();
}

} // namespace brindle::test
