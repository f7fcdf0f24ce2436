#include "TestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // A message manager for the tests that post or dispatch messages.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Every processor scans and creates the user preset folder under the home folder:
    // no test may touch the real one.
    testSupport::ScopedTemporaryHome temporaryHome;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
