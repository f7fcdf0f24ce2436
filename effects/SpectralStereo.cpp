#include "SpectralStereo.h"

#include "EffectHelpers.h"
#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
// Radians of phase turn per octave of bin number at full width: a tuning choice that
// decorrelates the channels audibly without smearing transients.
constexpr float phaseTurnPerOctave = 0.3f * 0.2f;

float wrapOnce (float difference) noexcept
{
    if (difference > pi)
        return difference - twoPi;

    if (difference < -pi)
        return difference + twoPi;

    return difference;
}
} // namespace

void SpectralStereo::prepare (double, int, int)
{
    if (binOctaves.empty())
    {
        leftSpectrum.assign (2 * maxBins, 0.0f);
        rightSpectrum.assign (2 * maxBins, 0.0f);
        binOctaves.resize (maxBins);

        for (int bin = 0; bin < maxBins; ++bin)
            binOctaves[(size_t) bin] = std::log2 (static_cast<float> (bin + 1));
    }
}

void SpectralStereo::widen (float* const* magnitudes, float* const* phases, int numBins, float w) const noexcept
{
    // Each bin's two magnitudes move apart around their mean; a lone channel has nothing to
    // move away from and only turns.
    if (magnitudes[0] != nullptr && magnitudes[1] != nullptr)
    {
        auto* left = magnitudes[0];
        auto* right = magnitudes[1];

        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto mid = (left[bin] + right[bin]) * 0.5f;
            left[bin] = std::max (0.0f, (left[bin] - mid) * w + mid);
            right[bin] = std::max (0.0f, (right[bin] - mid) * w + mid);
        }
    }

    const auto phaseTurn = (w - 1.0f) * phaseTurnPerOctave;
    const auto* octaves = binOctaves.data();

    if (phases[0] != nullptr)
        for (int bin = 1; bin < numBins; ++bin)
            phases[0][bin] -= octaves[bin] * phaseTurn;

    if (phases[1] != nullptr)
        for (int bin = 1; bin < numBins; ++bin)
            phases[1][bin] += octaves[bin] * phaseTurn;
}

void SpectralStereo::narrow (float* const* magnitudes, float* const* phases, int numBins, float w) noexcept
{
    // A mono stream has no side to take away.
    if (magnitudes[0] == nullptr || magnitudes[1] == nullptr)
        return;

    // L' = M + w S and R' = M - w S with M = (L + R) / 2 and S = (L - R) / 2, in complex
    // form: each channel keeps (1 + w) / 2 of itself and takes (1 - w) / 2 of the other.
    auto* left = leftSpectrum.data();
    auto* right = rightSpectrum.data();
    fastMath::fromPolar (magnitudes[0], phases[0], left, numBins);
    fastMath::fromPolar (magnitudes[1], phases[1], right, numBins);

    const auto own = (1.0f + w) * 0.5f;
    const auto other = (1.0f - w) * 0.5f;

    for (int index = 0; index < 2 * numBins; ++index)
    {
        const auto l = left[index];
        const auto r = right[index];
        left[index] = own * l + other * r;
        right[index] = other * l + own * r;
    }

    fastMath::toPolar (left, magnitudes[0], phases[0], numBins);
    fastMath::toPolar (right, magnitudes[1], phases[1], numBins);
}

void SpectralStereo::scatter (float* const* magnitudes, float* const* phases, int numBins) const noexcept
{
    const auto s = 2.0f * (width - 0.5f);

    if (s > 0.0f)
    {
        // Channel 0 thins the even bins, channel 1 the odd ones: at full scatter the
        // two channels share no bin and their sum is the input.
        const auto gain = 1.0f - s;

        for (int channel = 0; channel < 2; ++channel)
            if (auto* values = magnitudes[channel])
                for (int bin = channel; bin < numBins; bin += 2)
                    values[bin] *= gain;
    }
    else if (s < 0.0f && magnitudes[0] != nullptr && magnitudes[1] != nullptr)
    {
        // Channel 1 moves toward channel 0, in magnitude and along the shorter arc in phase.
        const auto amount = -s;
        const auto* targetMagnitudes = magnitudes[0];
        const auto* targetPhases = phases[0];
        auto* ownMagnitudes = magnitudes[1];
        auto* ownPhases = phases[1];

        for (int bin = 0; bin < numBins; ++bin)
        {
            ownMagnitudes[bin] = (1.0f - amount) * ownMagnitudes[bin] + amount * targetMagnitudes[bin];
            ownPhases[bin] += wrapOnce (targetPhases[bin] - ownPhases[bin]) * amount;
        }
    }
}

void SpectralStereo::processHop (float* const* magnitudes, float* const* phases, int numBins) noexcept
{
    if (binOctaves.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    if (mode == scatterMode)
    {
        scatter (magnitudes, phases, numBins);
        return;
    }

    if (mode != widthMode)
        return;

    const auto w = 2.0f * width;

    // w = 1 is neutral: leave the frames bit for bit as they came.
    if (w > 1.0f)
        widen (magnitudes, phases, numBins, w);
    else if (w < 1.0f)
        narrow (magnitudes, phases, numBins, w);
}

void SpectralStereo::processPair (float* magnitudes0, float* phases0, float* magnitudes1, float* phases1, int numBins) noexcept
{
    const auto haveRight = magnitudes1 != nullptr && phases1 != nullptr;
    float* const magnitudes[2] { magnitudes0, haveRight ? magnitudes1 : nullptr };
    float* const phases[2] { phases0, haveRight ? phases1 : nullptr };
    processHop (magnitudes, phases, numBins);
}

void SpectralStereo::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    float* const alone[2] { channel == 0 ? magnitudes : nullptr, channel == 1 ? magnitudes : nullptr };
    float* const alonePhases[2] { channel == 0 ? phases : nullptr, channel == 1 ? phases : nullptr };
    processHop (alone, alonePhases, numBins);
}
