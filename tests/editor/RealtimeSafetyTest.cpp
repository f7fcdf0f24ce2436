#include "EditorTestSupport.h"
#include "AllocationCounter.h"

using namespace testSupport;

TEST (OrvaneEditor, HostAutomationOnTheAudioThreadAddsNoAllocationOrLockToJucesOwn)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are off in sanitizer builds";

    // With the editor open every control listens to its parameter, and a host's automation
    // reaches those listeners on the audio thread.
    EditorFixture f;
    JuceOnlyProcessor juceOnly;
    const auto ours = automateOnAnotherThread (f.processor, false);
    const auto reference = automateOnAnotherThread (juceOnly, true);

    EXPECT_EQ (ours.allocations, 0u);
    EXPECT_EQ (ours.notifications, reference.notifications);
    EXPECT_EQ (ours.locks, reference.locks);
}
