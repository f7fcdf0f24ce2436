/*
 * Plans a run of samples once, then filters the channels one by one with that shared plan, so they
 * glide and fade together. planRun moves strength and weight through the run, and tune writes the
 * matching coefficients; process reads them and changes nothing but the channel's integrator
 * states and audio. The order is prepare, then planRun once per run, then, if it returned true,
 * process for each channel with the same length. Another planRun before the channels are done
 * would overwrite the plan they still need.
 */
#include "SubsonicFilter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// 1 / Q of the two pole pairs of a fourth-order Butterworth: 2 cos ((2k + 1) pi / 8).
constexpr std::array<double, SubsonicFilter::numSections> sectionDampings { 1.8477590650225735, 0.76536686473017967 };
constexpr double pi = 3.14159265358979323846;
} // namespace

void SubsonicFilter::prepare (double newSampleRate, int numChannels, int maxRunSamples)
{
    sampleRate = std::max (newSampleRate, 1000.0);
    states.assign ((size_t) std::max (0, numChannels), State {});

    const auto runLength = (size_t) std::max (1, maxRunSamples);
    integratorGains.assign (runLength, 0.0);
    weights.assign (runLength, 0.0f);

    for (auto& normaliser : normalisers)
        normaliser.assign (runLength, 1.0);

    // At 44100 Hz a full glide takes 22050 samples and a full fade 2205; releaseStrength comes to
    // 1 / 20 = 0.05.
    strengthStep = static_cast<float> (1.0 / std::max (1.0, sampleRate * glideSeconds));
    weightStep = static_cast<float> (1.0 / std::max (1.0, sampleRate * fadeSeconds));
    releaseStrength = static_cast<float> (releaseCutoffHz / cutoffHz);
    // A strength is never negative, so -1 makes the next tune recompute for the new sample rate.
    tunedStrength = -1.0f;
    reset();
}

void SubsonicFilter::reset() noexcept
{
    std::fill (states.begin(), states.end(), State {});
    active = false;
    startAtStrength = false;
    strength = 0.0f;
    weight = 0.0f;
    weightBeforeRun = 0.0f;
    steadyRun = false;
}

void SubsonicFilter::tune (int sample, float newStrength) noexcept
{
    // The coefficients depend on strength and sample rate alone, so a held strength skips the tan
    // and the divisions.
    if (newStrength != tunedStrength)
    {
        // The trapezoidal integrator's gain, prewarped to the cutoff: the bilinear transform's
        // Butterworth, exactly, at every cutoff; 0 at cutoff 0.
        tunedStrength = newStrength;
        tunedGain = std::tan (pi * cutoffHz * static_cast<double> (newStrength) / sampleRate);

        for (size_t section = 0; section < sectionDampings.size(); ++section)
            tunedNormalisers[section] = 1.0 / (1.0 + sectionDampings[section] * tunedGain + tunedGain * tunedGain);
    }

    integratorGains[(size_t) sample] = tunedGain;

    for (size_t section = 0; section < sectionDampings.size(); ++section)
        normalisers[section][(size_t) sample] = tunedNormalisers[section];
}

bool SubsonicFilter::planRun (const float* targetStrengths, int numSamples) noexcept
{
    numSamples = std::min (numSamples, (int) weights.size());
    // process runs after this method has moved weight to its value at the end of the run, so the
    // starting value is kept for its restart check.
    weightBeforeRun = weight;

    if (numSamples <= 0)
        return false;

    // The request is used up here even if the filter stays off; an empty run has returned above
    // and leaves it pending.
    const auto jumpToStrength = std::exchange (startAtStrength, false);

    if (! active && std::none_of (targetStrengths, targetStrengths + numSamples, [] (float target) { return target > 0.0f; }))
        return false;

    // Usually the filter is fully on at a strength it holds: one tuning for the whole run.
    const auto firstTarget = targetStrengths[0];
    steadyRun = active && weight >= 1.0f && strength == firstTarget
                && std::all_of (targetStrengths, targetStrengths + numSamples, [firstTarget] (float target) { return target == firstTarget; });

    if (steadyRun)
    {
        // processSteady reads index 0 alone, so the rest of the plan may keep old values.
        tune (0, strength);
        return true;
    }

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto target = targetStrengths[sample];

        if (! active)
        {
            if (target <= 0.0f)
            {
                tune (sample, 0.0f);
                weights[(size_t) sample] = 0.0f;
                continue;
            }

            // From rest: a cleared section at cutoff 0 passes its input exactly, so the glide
            // starts from the unfiltered signal itself.
            active = true;
            strength = jumpToStrength ? target : 0.0f;
            weight = 1.0f;
        }

        // By default the strength holds. A release first glides down to releaseStrength, then
        // holds there while the weight falls: from strength 1 that is 0.475 s of glide and 0.05 s
        // of fade.
        auto goal = strength;

        if (target > 0.0f)
        {
            // Coming back while fading out: fade in again first, at the release cutoff.
            weight = std::min (1.0f, weight + weightStep);
            goal = weight < 1.0f ? std::min (target, releaseStrength) : target;
        }
        else if (strength > releaseStrength)
        {
            goal = releaseStrength;
        }
        else
        {
            weight = std::max (0.0f, weight - weightStep);
        }

        // min and max land exactly on the goal, which the equality test for a steady run relies
        // on.
        strength = goal > strength ? std::min (goal, strength + strengthStep)
                                   : std::max (goal, strength - strengthStep);

        tune (sample, strength);
        weights[(size_t) sample] = weight;

        // The zero weight is already in the plan, so if a later target in this run starts the
        // filter again, process sees the rise from 0 and clears the state.
        if (weight <= 0.0f)
        {
            active = false;
            strength = 0.0f;
        }
    }

    return true;
}

void SubsonicFilter::process (int channel, float* audio, int numSamples) noexcept
{
    if (channel < 0 || channel >= (int) states.size())
        return;

    numSamples = std::min (numSamples, (int) weights.size());
    auto& state = states[(size_t) channel];

    if (steadyRun)
    {
        processSteady (state, audio, numSamples);
        return;
    }

    auto previousWeight = weightBeforeRun;

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto w = weights[(size_t) sample];

        // A start from rest: the sections start cleared, at cutoff 0 the identity.
        if (previousWeight <= 0.0f && w > 0.0f)
            state = State {};

        previousWeight = w;

        const auto x = static_cast<double> (audio[sample]);
        const auto g = integratorGains[(size_t) sample];
        auto y = x;

        for (size_t section = 0; section < sectionDampings.size(); ++section)
        {
            auto& s1 = state.s1[section];
            auto& s2 = state.s2[section];
            // The high-pass needs s1 and s2 as the previous sample left them, so each is
            // overwritten only after its old value has been used. The high-pass output becomes the
            // next section's input.
            const auto highPass = (y - (sectionDampings[section] + g) * s1 - s2) * normalisers[section][(size_t) sample];
            const auto bandPass = g * highPass + s1;
            s1 = bandPass + g * highPass;
            const auto lowPass = g * bandPass + s2;
            s2 = lowPass + g * bandPass;
            y = highPass;
        }

        audio[sample] = w >= 1.0f ? static_cast<float> (y) : static_cast<float> (x + static_cast<double> (w) * (y - x));
    }
}

// The same recursion as in process, with both sections written out, one set of coefficients and no
// mix, since the weight is 1.
void SubsonicFilter::processSteady (State& state, float* audio, int numSamples) const noexcept
{
    const auto g = integratorGains[0];
    const auto damping0 = sectionDampings[0] + g;
    const auto damping1 = sectionDampings[1] + g;
    const auto normaliser0 = normalisers[0][0];
    const auto normaliser1 = normalisers[1][0];
    auto a1 = state.s1[0], a2 = state.s2[0], b1 = state.s1[1], b2 = state.s2[1];

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto first = (static_cast<double> (audio[sample]) - damping0 * a1 - a2) * normaliser0;
        const auto firstBand = g * first + a1;
        a1 = firstBand + g * first;
        const auto firstLow = g * firstBand + a2;
        a2 = firstLow + g * firstBand;

        const auto second = (first - damping1 * b1 - b2) * normaliser1;
        const auto secondBand = g * second + b1;
        b1 = secondBand + g * second;
        const auto secondLow = g * secondBand + b2;
        b2 = secondLow + g * secondBand;

        audio[sample] = static_cast<float> (second);
    }

    // The loop worked on local copies; without this the next run would continue from old states
    // and jump.
    state.s1 = { a1, b1 };
    state.s2 = { a2, b2 };
}
