#include "RingModulator.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double oversamplingFactor = 2.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// One 2x stage of linear-phase half-band FIRs. A transition width of 0.12 of the oversampled
// rate keeps the passband flat to 0.38 of the host rate (18.2 kHz at 48 kHz); images are
// held 90 dB down and aliases 80 dB down. Their delay is 23 host samples.
constexpr float transitionWidth = 0.12f;
constexpr float imageRejectionDb = -90.0f;
constexpr float aliasRejectionDb = -80.0f;

// The two filters remember about twice their delay of input; a restart feeds them more.
constexpr int primeSamplesPerLatencySample = 4;

// Oversampled samples between settings of the carrier's phasor from its phase.
constexpr size_t carrierResyncSamples = 256;

/** A fade's progress 0..1 turned into a weight that leaves and reaches its ends with zero
    slope: a linear fade's corners splash a tick across the top octaves, this one's do not. */
float smoothFade (float progress) noexcept
{
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * progress);
}
} // namespace

void RingModulator::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    phase = 0.0;
    mix = 0.0f;
    pathMix = 0.0f;
    pathPosition = 0;
    appliedOn = false;
    appliedFrequency = frequency;
    restartPending = false;
    maxBlockSize = std::max (1, maximumBlockSize);
    numPreparedChannels = std::max (1, numChannels);

    oversampler = std::make_unique<HalfBandOversampler>();
    oversampler->prepare (numPreparedChannels, maxBlockSize, transitionWidth, imageRejectionDb, aliasRejectionDb);
    latencySamples = static_cast<int> (std::lround (oversampler->getLatencyInSamples()));
    jassert (static_cast<double> (latencySamples) == oversampler->getLatencyInSamples());

    primeSamples = primeSamplesPerLatencySample * std::max (1, latencySamples);
    const auto historyLength = juce::nextPowerOfTwo (primeSamples + latencySamples + 1);
    history.setSize (numPreparedChannels, historyLength);
    history.clear();
    historyMask = historyLength - 1;
    historyWrite = 0;

    directBuffer.setSize (numPreparedChannels, maxBlockSize);
    directBuffer.clear();
    primeBuffer.setSize (numPreparedChannels, primeSamples);
    primeBuffer.clear();

    frequencyControl.prepare (maxControlDelaySamples, maxBlockSize, frequency);
    enableControl.prepare (maxControlDelaySamples, maxBlockSize, 0.0f);

    pathCrossfadeSamples = std::max (1, static_cast<int> (std::round (pathCrossfadeSeconds * std::max (0.0, sampleRate))));
}

void RingModulator::process (juce::AudioBuffer<float>& buffer, int controlDelaySamples) noexcept
{
    if (oversampler == nullptr)
        return;

    const auto numChannels = std::min (buffer.getNumChannels(), numPreparedChannels);
    const auto numSamples = buffer.getNumSamples();

    if (numChannels == 0)
        return;

    jassert (controlDelaySamples >= 0 && controlDelaySamples <= maxControlDelaySamples);
    const auto delay = std::clamp (controlDelaySamples, 0, maxControlDelaySamples);

    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), static_cast<size_t> (numChannels),
                                        static_cast<size_t> (numSamples));

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto length = std::min (maxBlockSize, numSamples - start);
        frequencyControl.push (frequency, length);
        enableControl.push (enabled ? 1.0f : 0.0f, length);

        // Runs over which both settings stay the same for the audio at hand.
        for (int offset = 0; offset < length;)
        {
            const auto remaining = length - offset;
            const auto run = std::min (enableControl.runLength (offset, remaining, delay),
                                       frequencyControl.runLength (offset, remaining, delay));
            applySettings (enableControl.get (offset, delay) > 0.5f, frequencyControl.get (offset, delay));
            processRun (whole.getSubBlock (static_cast<size_t> (start + offset), static_cast<size_t> (run)));
            offset += run;
        }
    }
}

void RingModulator::applySettings (bool on, float frequencyHz) noexcept
{
    // Only a modulator whose filters have left the signal path starts from silence; one
    // switched on again while fading out or crossfading back carries on from where it is.
    if (on && ! appliedOn && ! isAudible())
        restartPending = true;

    appliedOn = on;
    appliedFrequency = frequencyHz;
}

void RingModulator::startFromSilence (int numChannels) noexcept
{
    // The filters' state is then what it would be had they run all along on the input
    // (unmodulated, as it was while the modulator was off): no start-up transient.
    oversampler->reset();
    phase = 0.0;
    restartPending = false;

    const auto length = history.getNumSamples();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* ring = history.getReadPointer (channel);
        auto* prime = primeBuffer.getWritePointer (channel);

        for (int sample = 0; sample < primeSamples; ++sample)
            prime[sample] = ring[(historyWrite - primeSamples + sample + length) & historyMask];
    }

    juce::dsp::AudioBlock<float> primeBlock (primeBuffer.getArrayOfWritePointers(), static_cast<size_t> (numChannels),
                                             static_cast<size_t> (primeSamples));

    for (int start = 0; start < primeSamples; start += maxBlockSize)
    {
        auto slice = primeBlock.getSubBlock (static_cast<size_t> (start),
                                             static_cast<size_t> (std::min (maxBlockSize, primeSamples - start)));
        oversampler->processSamplesUp (slice);
        oversampler->processSamplesDown (slice);
    }
}

void RingModulator::processRun (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = static_cast<int> (block.getNumChannels());
    const auto numSamples = static_cast<int> (block.getNumSamples());

    if (restartPending)
        startFromSilence (numChannels);

    // The direct path: the input latencySamples late. Its first samples come from the
    // history ring, the rest from this run's own input; then the ring takes the input's
    // newest samples. All of it is copies of whole stretches, split where the ring wraps.
    const auto historyLength = historyMask + 1;
    const auto fromHistory = std::min (numSamples, latencySamples);
    const auto kept = std::min (numSamples, historyLength);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = block.getChannelPointer (static_cast<size_t> (channel));
        auto* ring = history.getWritePointer (channel);
        auto* direct = directBuffer.getWritePointer (channel);

        const auto read = (historyWrite - latencySamples) & historyMask;
        const auto beforeWrap = std::min (fromHistory, historyLength - read);
        std::copy (ring + read, ring + read + beforeWrap, direct);
        std::copy (ring, ring + (fromHistory - beforeWrap), direct + beforeWrap);
        std::copy (in, in + (numSamples - fromHistory), direct + fromHistory);

        const auto write = (historyWrite + numSamples - kept) & historyMask;
        const auto untilWrap = std::min (kept, historyLength - write);
        const auto* newest = in + (numSamples - kept);
        std::copy (newest, newest + untilWrap, ring + write);
        std::copy (newest + untilWrap, newest + kept, ring);
    }

    historyWrite = (historyWrite + numSamples) & historyMask;

    if (! isAudible())
    {
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::copy (block.getChannelPointer (static_cast<size_t> (channel)),
                                               directBuffer.getReadPointer (channel), numSamples);

        return;
    }

    auto up = oversampler->processSamplesUp (block);
    const auto target = appliedOn ? 1.0f : 0.0f;
    const auto increment = sampleRate > 0.0 ? static_cast<double> (appliedFrequency) * twoPi / (oversamplingFactor * sampleRate) : 0.0;

    // The carrier turns by a fixed step per sample: a rotating phasor in double precision
    // instead of a cosine per sample, set afresh from the phase every carrierResyncSamples
    // so its rounding never builds up (it stays within 1e-13 of the cosine; as a float the
    // carrier then differs from it by one rounding step at most, about -150 dB).
    const auto stepCos = std::cos (increment);
    const auto stepSin = std::sin (increment);
    auto carrierCos = 0.0;
    auto carrierSin = 0.0;
    auto depth = smoothFade (mix);
    const auto numUpChannels = up.getNumChannels();

    for (size_t sample = 0; sample < up.getNumSamples(); ++sample)
    {
        if (sample % carrierResyncSamples == 0)
        {
            carrierCos = std::cos (phase);
            carrierSin = std::sin (phase);
        }

        if (mix != target)
        {
            mix = target > mix ? std::min (mix + mixStepPerOversampledSample, target)
                               : std::max (mix - mixStepPerOversampledSample, target);
            depth = smoothFade (mix);
        }

        const auto gain = (static_cast<float> (carrierCos) - 1.0f) * depth + 1.0f;

        for (size_t channel = 0; channel < numUpChannels; ++channel)
            up.getChannelPointer (channel)[sample] *= gain;

        phase += increment;
        const auto nextCos = carrierCos * stepCos - carrierSin * stepSin;
        carrierSin = carrierSin * stepCos + carrierCos * stepSin;
        carrierCos = nextCos;
    }

    oversampler->processSamplesDown (block);

    if (phase > twoPi)
        phase -= std::floor (phase / twoPi) * twoPi;

    // Crossfade between the aligned paths after every switch.
    const auto pathTarget = appliedOn ? pathCrossfadeSamples : 0;

    if (pathPosition == pathTarget && pathPosition == pathCrossfadeSamples)
        return;

    for (int sample = 0; sample < numSamples; ++sample)
    {
        pathPosition += pathTarget > pathPosition ? 1 : (pathTarget < pathPosition ? -1 : 0);
        pathMix = static_cast<float> (pathPosition) / static_cast<float> (pathCrossfadeSamples);
        const auto weight = smoothFade (pathMix);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto direct = directBuffer.getSample (channel, sample);
            auto* out = block.getChannelPointer (static_cast<size_t> (channel));
            out[sample] = pathMix >= 1.0f ? out[sample] : direct + weight * (out[sample] - direct);
        }
    }
}
