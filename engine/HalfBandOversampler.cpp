#include "HalfBandOversampler.h"

#include <algorithm>

HalfBandOversampler::Taps HalfBandOversampler::design (float transitionWidth, float stopbandDb)
{
    const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto length = static_cast<int> (coefficients->getFilterOrder()) + 1;
    const auto* fir = coefficients->getRawCoefficients();

    // A half-band filter has an odd length with its centre tap at an odd index: every
    // other tap but the centre is zero, and the taps mirror about the centre.
    jassert (length % 2 == 1 && ((length - 1) / 2) % 2 == 1);

    Taps taps;
    taps.halfLength = (length - 1) / 2;
    taps.centre = fir[taps.halfLength];

    for (int k = 0; k < taps.halfLength; k += 2)
        taps.pairs.push_back (fir[k]);

    return taps;
}

void HalfBandOversampler::prepare (int numChannels, int maxBlockSize, float transitionWidth, float upStopbandDb, float downStopbandDb)
{
    up = design (transitionWidth, upStopbandDb);
    down = design (transitionWidth, downStopbandDb);
    numPreparedChannels = std::max (1, numChannels);
    maxSamples = std::max (1, maxBlockSize);

    // Each filter delays by its half length (half its order) at the doubled rate: the pair
    // by half their sum in host samples.
    latencySamples = static_cast<double> (up.halfLength + down.halfLength) / 2.0;

    // The down filter's centre tap reads the odd samples through a delay of a quarter of
    // its length (rounded down) plus one.
    oddDelay = down.halfLength / 2 + 1;

    upHistory.assign ((size_t) numPreparedChannels, std::vector<float> ((size_t) (up.halfLength + maxSamples), 0.0f));
    downHistory.assign ((size_t) numPreparedChannels, std::vector<float> ((size_t) (down.halfLength + maxSamples), 0.0f));
    oddHistory.assign ((size_t) numPreparedChannels, std::vector<float> ((size_t) (oddDelay + maxSamples), 0.0f));
    pairSums.assign ((size_t) maxSamples, 0.0f);
    oversampled.setSize (numPreparedChannels, 2 * maxSamples);
    oversampled.clear();
    upsampledCount = 0;
}

void HalfBandOversampler::reset() noexcept
{
    for (auto* histories : { &upHistory, &downHistory, &oddHistory })
        for (auto& history : *histories)
            std::fill (history.begin(), history.end(), 0.0f);
}

void HalfBandOversampler::sumPairs (const Taps& taps, const float* history, float* out, int numSamples) noexcept
{
    std::fill (out, out + numSamples, 0.0f);
    const auto numPairs = static_cast<int> (taps.pairs.size());

    // Tap after tap over the whole block: each sample's sum grows in the same order as it
    // would one sample at a time.
    for (int pair = 0; pair < numPairs; ++pair)
    {
        const auto coefficient = taps.pairs[(size_t) pair];
        const auto* older = history + pair;
        const auto* newer = history + taps.halfLength - pair;

        for (int i = 0; i < numSamples; ++i)
            out[i] += (older[i] + newer[i]) * coefficient;
    }
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<float>& input) noexcept
{
    const auto numChannels = std::min (static_cast<int> (input.getNumChannels()), numPreparedChannels);
    const auto numSamples = std::min (static_cast<int> (input.getNumSamples()), maxSamples);
    jassert (static_cast<int> (input.getNumSamples()) <= maxSamples);
    const auto history = up.halfLength;
    auto* sums = pairSums.data();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = input.getChannelPointer ((size_t) channel);
        auto* line = upHistory[(size_t) channel].data();
        auto* out = oversampled.getWritePointer (channel);

        // The zero-stuffed input at twice the rate, scaled by 2 to keep its level.
        for (int i = 0; i < numSamples; ++i)
            line[history + i] = 2.0f * in[i];

        sumPairs (up, line, sums, numSamples);

        // The odd phase sees the centre tap alone, a quarter of the filter back.
        const auto* centre = line + history - (history - 1) / 2;

        for (int i = 0; i < numSamples; ++i)
        {
            out[2 * i] = sums[i];
            out[2 * i + 1] = centre[i] * up.centre;
        }

        std::copy (line + numSamples, line + numSamples + history, line);
    }

    upsampledCount = numSamples;
    return juce::dsp::AudioBlock<float> (oversampled).getSubsetChannelBlock (0, (size_t) numChannels)
                                                     .getSubBlock (0, (size_t) (2 * numSamples));
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numChannels = std::min (static_cast<int> (output.getNumChannels()), numPreparedChannels);
    const auto numSamples = std::min (static_cast<int> (output.getNumSamples()), maxSamples);
    jassert (numSamples <= upsampledCount);
    const auto history = down.halfLength;
    auto* sums = pairSums.data();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = oversampled.getReadPointer (channel);
        auto* line = downHistory[(size_t) channel].data();
        auto* odd = oddHistory[(size_t) channel].data();
        auto* out = output.getChannelPointer ((size_t) channel);

        for (int i = 0; i < numSamples; ++i)
        {
            line[history + i] = in[2 * i];
            odd[oddDelay + i] = in[2 * i + 1];
        }

        sumPairs (down, line, sums, numSamples);

        for (int i = 0; i < numSamples; ++i)
            out[i] = sums[i] + odd[i] * down.centre;

        std::copy (line + numSamples, line + numSamples + history, line);
        std::copy (odd + numSamples, odd + numSamples + oddDelay, odd);
    }
}
