#include "DelayedControl.h"

#include <juce_core/juce_core.h>

#include <algorithm>

void DelayedControl::prepare (int maxDelaySamples, int maxPushSamples, float value)
{
    // A read reaches back at most maxDelaySamples before the oldest sample of the last push.
    const auto span = std::max (1, maxDelaySamples) + std::max (1, maxPushSamples);
    history.assign ((size_t) juce::nextPowerOfTwo (span), value);
    mask = static_cast<int> (history.size()) - 1;
    writeIndex = 0;
    lastPushStart = 0;
    pushedCount = 0;
    lastPushStartCount = 0;
    newestSince = -static_cast<std::int64_t> (history.size());
}

void DelayedControl::reset (float value) noexcept
{
    std::fill (history.begin(), history.end(), value);
    newestSince = pushedCount - static_cast<std::int64_t> (history.size());
}

void DelayedControl::push (float value, int numSamples) noexcept
{
    jassert (! history.empty() && numSamples <= mask + 1);

    if (value != newest())
        newestSince = pushedCount;

    lastPushStart = writeIndex;
    lastPushStartCount = pushedCount;

    // A steady setting: every slot already holds the value (all pushed since newestSince, the
    // whole history's reach ago), so writing it again would change nothing.
    const auto alreadyHeld = value == newest() && newestSince <= pushedCount - static_cast<std::int64_t> (history.size());
    pushedCount += numSamples;

    if (alreadyHeld)
    {
        writeIndex = (writeIndex + numSamples) & mask;
        return;
    }

    const auto firstRun = std::min (numSamples, mask + 1 - writeIndex);
    std::fill (history.begin() + writeIndex, history.begin() + writeIndex + firstRun, value);
    std::fill (history.begin(), history.begin() + (numSamples - firstRun), value);

    writeIndex = (writeIndex + numSamples) & mask;
}

float DelayedControl::get (int sample, int delaySamples) const noexcept
{
    return history[(size_t) ((lastPushStart + sample - delaySamples) & mask)];
}

int DelayedControl::runLength (int sample, int limit, int delaySamples) const noexcept
{
    // Reads never reach past the newest value, so from newestSince on every one is the same
    // (a NaN equals nothing, not even itself: those runs are searched, one sample long).
    const auto newestValue = newest();

    if (lastPushStartCount + sample - delaySamples >= newestSince && newestValue == newestValue)
        return limit;

    const auto value = get (sample, delaySamples);
    auto length = 1;

    while (length < limit && get (sample + length, delaySamples) == value)
        ++length;

    return std::min (length, limit);
}
