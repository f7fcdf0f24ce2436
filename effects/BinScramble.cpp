#include "BinScramble.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

void BinScramble::prepare (double, int, int)
{
    // Same size after the first call, so this never reallocates on the audio thread.
    permutation.resize (maxBins, 0);
    magnitudeCopy.resize (maxBins, 0.0f);
    phaseCopy.resize (maxBins, 0.0f);
    thresholds.resize (maxBins, 0.0f);
    sources.resize (maxBins, 0);
    dirty = true;
}

void BinScramble::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || permutation.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    // A permutation built for another bin count could point past this frame's bins.
    if (dirty || numBins != permutationBins)
        rebuildPermutation (numBins);

    std::copy (magnitudes, magnitudes + numBins, magnitudeCopy.begin());
    std::copy (phases, phases + numBins, phaseCopy.begin());

    const auto a = amount;
    const auto* order = permutation.data();
    const auto* limits = thresholds.data();
    auto* from = sources.data();

    // Each bin's source (itself where it stays) as a vector loop, then one gather without
    // a branch: which bins move follows no pattern, so a branch per bin is often mispredicted.
    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto moved = order[bin];
        from[bin] = a > limits[bin] ? moved : bin;
    }

    const auto* magnitudeSource = magnitudeCopy.data();
    const auto* phaseSource = phaseCopy.data();

    for (int bin = 1; bin < numBins; ++bin)
    {
        magnitudes[bin] = magnitudeSource[from[bin]];
        phases[bin] = phaseSource[from[bin]];
    }
}

void BinScramble::setSeed (uint32_t newSeed) noexcept
{
    if (newSeed != seed)
    {
        seed = newSeed;
        dirty = true;
    }
}

void BinScramble::rebuildPermutation (int numBins) noexcept
{
    jassert (numBins > 0 && numBins <= (int) permutation.size());
    numBins = std::clamp (numBins, 0, (int) permutation.size());

    for (int bin = 0; bin < numBins; ++bin)
        permutation[(size_t) bin] = bin;

    // Fisher-Yates over positions 1 .. numBins - 1; position 0 keeps bin 0.
    auto x = seed;

    for (int position = numBins - 1; position >= 2; --position)
    {
        const auto span = static_cast<uint32_t> (position);
        const auto other = static_cast<int> (xorshift32 (x) % span + 1);
        std::swap (permutation[(size_t) position], permutation[(size_t) other]);
    }

    for (int bin = 0; bin < numBins; ++bin)
        thresholds[(size_t) bin] = uniformFromTopBits (xorshift32 (x));

    permutationBins = numBins;
    dirty = false;
}
