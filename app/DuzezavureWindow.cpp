// The framework's own connection to the X server, for the window's size hints (on X11 only).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DuzezavureWindow.h"

namespace brindle
{

DuzezavureWindow::DuzezavureWindow (std::unique_ptr<ConsoleComponent> content)
    : juce::DocumentWindow (juce::String::fromUTF8 ("Tonwell \xc2\xb7 Duzezavure"),
                            juce::Colour (ConsoleComponent::backgroundColour),
                            juce::DocumentWindow::allButtons,
                            true),
      console (content.get())
{
    setUsingNativeTitleBar (true);
    setContentOwned (content.release(), true);
    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    centreWithSize (1120, 860);
}

void DuzezavureWindow::showConsole()
{
    setVisible (true);
    toFront (true);
    console->consoleAskedFor();
}

void DuzezavureWindow::closeButtonPressed()
{
    setVisible (false);
}

void DuzezavureWindow::moved()
{
    DocumentWindow::moved();
    keepSizeLimitsWithTheWindowManager();
}

void DuzezavureWindow::resized()
{
    DocumentWindow::resized();
    keepSizeLimitsWithTheWindowManager();
}

void DuzezavureWindow::keepSizeLimitsWithTheWindowManager()
{
   #if JUCE_LINUX
    // On X11 the framework writes the window's size hints anew each time it places the window,
    // with its position and size but without the limits, so a window manager would let a person
    // shrink it below them: they are written again.
    if (auto* peer = getPeer())
        if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
            system->updateConstraints ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
   #endif
}

} // namespace brindle
