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
    channel0Magnitudes.assign (maxBins, 0.0f);
    channel0Phases.assign (maxBins, 0.0f);
    channel1Magnitudes.assign (maxBins, 0.0f);
    haveChannel1 = false;

    for (auto* spectrum : { &leftSpectrum, &rightSpectrum, &leftOutput, &latestSide, &earlierSide })
        spectrum->assign (2 * maxBins, 0.0f);

    for (auto* inputs : { &latestInputs, &earlierInputs })
        for (auto* values : { &inputs->leftMagnitudes, &inputs->leftPhases, &inputs->rightMagnitudes, &inputs->rightPhases })
            values->assign (maxBins, 0.0f);

    // Zero inputs have a zero side, as the cleared side spectra are.
    latestSideCurrent = true;
    earlierSideCurrent = true;
    leftOutputReady = false;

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

void SpectralStereo::computeSide (const HopInputs& inputs, std::vector<float>& side, int numBins) noexcept
{
    fastMath::fromPolar (inputs.leftMagnitudes.data(), inputs.leftPhases.data(), leftSpectrum.data(), numBins);
    fastMath::fromPolar (inputs.rightMagnitudes.data(), inputs.rightPhases.data(), rightSpectrum.data(), numBins);

    const auto* left = leftSpectrum.data();
    const auto* right = rightSpectrum.data();
    auto* values = side.data();

    for (int index = 0; index < 2 * numBins; ++index)
        values[index] = (left[index] - right[index]) * 0.5f;
}

void SpectralStereo::updateSides (int numBins) noexcept
{
    if (! earlierSideCurrent)
        computeSide (earlierInputs, earlierSide, numBins);

    if (! latestSideCurrent)
        computeSide (latestInputs, latestSide, numBins);

    earlierSideCurrent = true;
    latestSideCurrent = true;
}

void SpectralStereo::recordSide (const float* magnitudes, const float* phases, int numBins) noexcept
{
    std::swap (latestInputs, earlierInputs);
    std::swap (latestSide, earlierSide);
    earlierSideCurrent = latestSideCurrent;

    std::copy (channel0Magnitudes.begin(), channel0Magnitudes.begin() + numBins, latestInputs.leftMagnitudes.begin());
    std::copy (channel0Phases.begin(), channel0Phases.begin() + numBins, latestInputs.leftPhases.begin());
    std::copy (magnitudes, magnitudes + numBins, latestInputs.rightMagnitudes.begin());
    std::copy (phases, phases + numBins, latestInputs.rightPhases.begin());
    latestSideCurrent = false;

    // Narrowing this hop: channel 1 reads this hop's side and both inputs' spectra now.
    if (mode == widthMode && 2.0f * width < 1.0f)
        updateSides (numBins);
}

void SpectralStereo::narrowChannel0 (float* magnitudes, float* phases, int numBins, float keptSide) noexcept
{
    // L' = L - (1 - keptSide) x S, with this hop's side S foreseen from the last two:
    // the latest turned once more by the phase it turned through between them.
    updateSides (numBins);
    const auto removedSide = 1.0f - keptSide;
    auto* left = leftSpectrum.data();
    auto* output = leftOutput.data();
    const auto* latest = latestSide.data();
    const auto* earlier = earlierSide.data();

    fastMath::fromPolar (magnitudes, phases, left, numBins);

    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto re1 = latest[2 * bin];
        const auto im1 = latest[2 * bin + 1];
        const auto re2 = earlier[2 * bin];
        const auto im2 = earlier[2 * bin + 1];

        // The turn from the earlier side to the latest, as a unit complex number; with no
        // earlier side to measure it by, the bin's centre frequency gives the hop's turn
        // (a quarter turn per bin at a hop of a quarter frame).
        auto turnRe = re1 * re2 + im1 * im2;
        auto turnIm = im1 * re2 - re1 * im2;
        const auto turnSize = std::sqrt (turnRe * turnRe + turnIm * turnIm);

        if (turnSize > 0.0f)
        {
            turnRe /= turnSize;
            turnIm /= turnSize;
        }
        else
        {
            constexpr float quarterTurns[4][2] { { 1.0f, 0.0f }, { 0.0f, 1.0f }, { -1.0f, 0.0f }, { 0.0f, -1.0f } };
            turnRe = quarterTurns[bin & 3][0];
            turnIm = quarterTurns[bin & 3][1];
        }

        const auto foreseenRe = re1 * turnRe - im1 * turnIm;
        const auto foreseenIm = re1 * turnIm + im1 * turnRe;
        output[2 * bin] = left[2 * bin] - removedSide * foreseenRe;
        output[2 * bin + 1] = left[2 * bin + 1] - removedSide * foreseenIm;
    }

    fastMath::toPolar (output, magnitudes, phases, numBins);
    leftOutputReady = true;
}

void SpectralStereo::narrowChannel1 (float* magnitudes, float* phases, int numBins, float keptSide) noexcept
{
    // R' = L' - 2 keptSide x S: whatever channel 0 put out, the two channels now differ by
    // exactly the kept part of their difference.
    const auto* left = leftOutputReady ? leftOutput.data() : leftSpectrum.data();
    const auto* side = latestSide.data();
    auto* output = rightSpectrum.data();
    const auto sideGain = 2.0f * keptSide;

    for (int index = 0; index < 2 * numBins; ++index)
        output[index] = left[index] - sideGain * side[index];

    fastMath::toPolar (output, magnitudes, phases, numBins);
}

void SpectralStereo::processWidth (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    const auto w = 2.0f * width;

    // w = 1 is neutral: leave the frame bit for bit as it came.
    if (w == 1.0f)
        return;

    if (w < 1.0f)
    {
        if (channel == 0)
        {
            // A mono stream has no side to take away.
            if (haveChannel1)
                narrowChannel0 (magnitudes, phases, numBins, w);
        }
        else
        {
            narrowChannel1 (magnitudes, phases, numBins, w);
        }

        return;
    }

    const auto phaseTurn = (w - 1.0f) * phaseTurnPerOctave;
    const auto* octaves = binOctaves.data();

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

        for (int bin = 1; bin < numBins; ++bin)
            phases[bin] -= octaves[bin] * phaseTurn;

        return;
    }

    const auto* other = channel0Magnitudes.data();

    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto mid = (magnitudes[bin] + other[bin]) * 0.5f;
        magnitudes[bin] = std::max (0.0f, (magnitudes[bin] - mid) * w + mid);
    }

    for (int bin = 1; bin < numBins; ++bin)
        phases[bin] += octaves[bin] * phaseTurn;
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

        // Kept at every hop, so narrowing always finds the last two hops' sides.
        recordSide (magnitudes, phases, numBins);
    }

    switch (mode)
    {
        case widthMode:   processWidth (magnitudes, phases, numBins, channel); break;
        case scatterMode: processScatter (magnitudes, phases, numBins, channel); break;
        default:          break;
    }

    if (channel == 1)
        leftOutputReady = false;
}
