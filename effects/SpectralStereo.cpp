#include "SpectralStereo.h"

#include "EffectHelpers.h"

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
    channel0Magnitudes.assign (maxBins, 0.0f);
    channel0Phases.assign (maxBins, 0.0f);
    channel1Magnitudes.assign (maxBins, 0.0f);
    haveChannel1 = false;

    if (binOctaves.empty())
    {
        binOctaves.resize (maxBins);

        for (int bin = 0; bin < maxBins; ++bin)
            binOctaves[(size_t) bin] = std::log2 (static_cast<float> (bin + 1));
    }
}

void SpectralStereo::moveTowardChannel0 (float* magnitudes, float* phases, int numBins, float amount) const noexcept
{
    const auto* targetMagnitudes = channel0Magnitudes.data();
    const auto* targetPhases = channel0Phases.data();

    for (int bin = 0; bin < numBins; ++bin)
    {
        magnitudes[bin] = (1.0f - amount) * magnitudes[bin] + amount * targetMagnitudes[bin];
        phases[bin] += wrapOnce (targetPhases[bin] - phases[bin]) * amount;
    }
}

void SpectralStereo::processWidth (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    const auto w = 2.0f * width;

    // w = 1 is neutral: leave the frame bit for bit as it came.
    if (w == 1.0f)
        return;

    const auto phaseTurn = (w - 1.0f) * phaseTurnPerOctave;

    if (channel == 0)
    {
        if (haveChannel1)
        {
            const auto* other = channel1Magnitudes.data();

            for (int bin = 0; bin < numBins; ++bin)
            {
                const auto mid = (magnitudes[bin] + other[bin]) * 0.5f;
                magnitudes[bin] = std::max (0.0f, (magnitudes[bin] - mid) * w + mid);
            }
        }

        if (w > 1.0f)
        {
            const auto* octaves = binOctaves.data();

            for (int bin = 1; bin < numBins; ++bin)
                phases[bin] -= octaves[bin] * phaseTurn;
        }
        else
        {
            // Narrowing: channel 1 of this hop moves toward what channel 0 outputs.
            std::copy (magnitudes, magnitudes + numBins, channel0Magnitudes.begin());
        }

        return;
    }

    if (w > 1.0f)
    {
        const auto* other = channel0Magnitudes.data();

        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto mid = (magnitudes[bin] + other[bin]) * 0.5f;
            magnitudes[bin] = std::max (0.0f, (magnitudes[bin] - mid) * w + mid);
        }

        const auto* octaves = binOctaves.data();

        for (int bin = 1; bin < numBins; ++bin)
            phases[bin] += octaves[bin] * phaseTurn;
    }
    else
    {
        moveTowardChannel0 (magnitudes, phases, numBins, 1.0f - w);
    }
}

void SpectralStereo::processScatter (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    const auto s = 2.0f * (width - 0.5f);

    if (s > 0.0f)
    {
        // Channel 0 thins the even bins, channel 1 the odd ones: at full scatter the
        // two channels share no bin and their sum is the input.
        const auto gain = 1.0f - s;

        for (int bin = channel == 0 ? 0 : 1; bin < numBins; bin += 2)
            magnitudes[bin] *= gain;
    }
    else if (s < 0.0f && channel == 1)
    {
        moveTowardChannel0 (magnitudes, phases, numBins, -s);
    }
}

void SpectralStereo::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || channel0Magnitudes.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    // Every frame leaves its input for the other channel, whatever the mode, so a mode
    // switch never reads a copy older than one hop.
    if (channel == 0)
    {
        std::copy (magnitudes, magnitudes + numBins, channel0Magnitudes.begin());
        std::copy (phases, phases + numBins, channel0Phases.begin());
    }
    else
    {
        std::copy (magnitudes, magnitudes + numBins, channel1Magnitudes.begin());
        haveChannel1 = true;
    }

    switch (mode)
    {
        case widthMode:   processWidth (magnitudes, phases, numBins, channel); break;
        case scatterMode: processScatter (magnitudes, phases, numBins, channel); break;
        default:          break;
    }
}
