#include <gtest/gtest.h>

// The X11 declarations of JUCE's window system, for the error handler below. Xlib's
// macros clash with GoogleTest's names, so they come after it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    // The test's main thread is the message thread of every editor the tests open.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // JUCE leaves X error handling to the application that hosts it. Like a host, ignore
    // errors about windows the window manager already destroyed: Xlib's default handler
    // would end the process over a request that raced with a window closing.
    // Opening the window system first makes its shutdown release the X11 bindings.
    juce::XWindowSystem::getInstance();
    juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
