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
}

void DelayedControl::reset (float value) noexcept
{
    std::fill (history.begin(), history.end(), value);
}

void DelayedControl::push (float value, int numSamples) noexcept
{
    jassert (! history.empty() && numSamples <= mask + 1);
    lastPushStart = writeIndex;

    for (int sample = 0; sample < numSamples; ++sample)
        history[(size_t) ((writeIndex + sample) & mask)] = value;

    writeIndex = (writeIndex + numSamples) & mask;
}

float DelayedControl::get (int sample, int delaySamples) const noexcept
{
    return history[(size_t) ((lastPushStart + sample - delaySamples) & mask)];
}

int DelayedControl::runLength (int sample, int limit, int delaySamples) const noexcept
{
    const auto value = get (sample, delaySamples);
    auto length = 1;

    while (length < limit && get (sample + length, delaySamples) == value)
        ++length;

    return std::min (length, limit);
}
