#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** A setting delayed by the audio it belongs to.

    The frame engine outputs its audio one frame after the input it came from, but the
    parameter feed writes settings at the time of the block that carries the input.
    A stage that acts on that later audio (dry/wet, ring modulator, output gain) keeps
    its settings here, one value per input sample, and reads each output sample's value
    from as far back as that sample's audio came from; so an automation point lands on
    the audio it was written against, whatever the delay and however it changes.

    Audio thread, except `prepare`. Never allocates after `prepare`. */
class DelayedControl
{
public:
    /** Sizes the history for reads up to maxDelaySamples back while at most
        maxPushSamples are appended at a time, and fills it with `value`. Allocates. */
    void prepare (int maxDelaySamples, int maxPushSamples, float value);

    /** Fills the whole history with `value`: as if it had been the setting forever. */
    void reset (float value) noexcept;

    /** Appends `value` as the setting of the next numSamples input samples (at most the prepared count). */
    void push (float value, int numSamples) noexcept;

    /** The setting that applies to sample `sample` of the last push when that audio reaches
        the stage delaySamples late: the value pushed delaySamples input samples earlier. */
    float get (int sample, int delaySamples) const noexcept;

    /** The setting pushed last (the prepared value before any push). */
    float newest() const noexcept { return history[static_cast<std::size_t> ((writeIndex - 1) & mask)]; }

    /** From `sample` of the last push, the number of samples (at most `limit`) over which
        `get` at delaySamples keeps the same value: a run a stage can process at one setting. */
    int runLength (int sample, int limit, int delaySamples) const noexcept;

private:
    std::vector<float> history;   // one value per input sample; a power-of-two ring
    int mask = 0;
    int writeIndex = 0;           // next input sample's slot
    int lastPushStart = 0;        // slot of the last push's first sample

    // Samples counted from the prepare: all pushed, the first of the last push, and the first
    // since which every value pushed equals the newest, so a run over them needs no search.
    std::int64_t pushedCount = 0;
    std::int64_t lastPushStartCount = 0;
    std::int64_t newestSince = 0;
};
