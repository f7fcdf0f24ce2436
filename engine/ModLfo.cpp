/*
 * Produces one modulation value per block from a phase that moves by a fixed increment per sample.
 * The increment comes from either the free rate or the host tempo, and must be recomputed before a
 * song lock, which relies on the cycle length set there. Each tick evaluates the shape at the
 * block's starting phase, then advances it.
 */
#include "ModLfo.h"

#include "TempoDivisions.h"
#include "effects/EffectHelpers.h"

#include <cmath>

namespace
{
using effectHelpers::fractionalPart;
using effectHelpers::twoPi;

constexpr float driftRate = 6.0f;   // the drift closes 1 - e^-6 of its distance per cycle

bool isUsableTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0;
}
} // namespace

void ModLfo::updateIncrement() noexcept
{
    // Written as a negation so that NaN is rejected too; the previous increment then stays in
    // force.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    if (syncEnabled && isUsableTempo (bpm))
    {
        beatsPerCycle = tempoDivisions::beatsFor (divisionIndex);
        // One beat at 120 bpm lasts 0.5 s, so at 44100 Hz the increment is 1/22050.
        const auto secondsPerCycle = beatsPerCycle * 60.0f / static_cast<float> (bpm);
        increment = static_cast<float> (1.0 / (static_cast<double> (secondsPerCycle) * sampleRate));
    }
    else
    {
        // Zero also turns lockToSongPosition into a no-op.
        beatsPerCycle = 0.0f;
        increment = static_cast<float> (static_cast<double> (rateHz) / sampleRate);
    }

    if (! std::isfinite (increment))
        increment = 0.0f;
}

float ModLfo::nextRandom() noexcept
{
    return effectHelpers::uniformFromFullWord (effectHelpers::xorshift32 (randomState));
}

void ModLfo::lockToSongPosition (double ppq) noexcept
{
    if (! (syncEnabled && songLock && beatsPerCycle > 0.0f) || ! std::isfinite (ppq))
        return;

    // The remainder is taken in double so that a distant position keeps its precision: 9 quarter
    // notes over a 4-beat cycle give 0.25.
    const auto x = std::fmod (ppq / static_cast<double> (beatsPerCycle), 1.0);
    phase = fractionalPart (static_cast<float> (x));

    if (phase >= 1.0f)
        phase = 0.0f;
}

float ModLfo::tick (int numSamples) noexcept
{
    const auto p = fractionalPart (phase + phaseOffset);
    const auto advance = static_cast<float> (numSamples) * increment;
    // Ignores phaseOffset, and a block spanning several cycles still counts as one wrap, hence one
    // random draw.
    const auto wrapped = phase + advance >= 1.0f;
    float value = 0.0f;

    switch (shape)
    {
        case sine:          value = std::sin (p * twoPi); break;
        // Starts at 1, reaches -1 at half a cycle and climbs back.
        case triangle:      value = std::abs (p - 0.5f) * 4.0f - 1.0f; break;
        case saw:           value = 2.0f * p - 1.0f; break;
        case square:        value = p < 0.5f ? 1.0f : -1.0f; break;

        case smoothRandom:
            if (wrapped)
            {
                randomPrevious = randomNext;
                randomNext = 2.0f * nextRandom() - 1.0f;
            }

            value = randomPrevious + (randomNext - randomPrevious) * p;
            break;

        case sampleAndHold:
            if (wrapped)
                heldValue = 2.0f * nextRandom() - 1.0f;

            value = heldValue;
            break;

        case rampDown:      value = 1.0f - 2.0f * p; break;
        case expDecay:      value = 2.0f * std::exp (-5.0f * p) - 1.0f; break;

        case drift:
            if (wrapped)
                driftTarget = 2.0f * nextRandom() - 1.0f;

            // The exponential makes the glide towards a given target independent of how the
            // samples are split into blocks.
            driftCurrent += (driftTarget - driftCurrent) * (1.0f - std::exp (-driftRate * advance));
            value = driftCurrent;
            break;

        default:            value = 0.0f; break;
    }

    phase = fractionalPart (phase + advance);

    if (phase >= 1.0f)   // floor rounding can leave exactly 1 for a tiny negative remainder
        phase = 0.0f;

    // Only the returned value is remapped; driftCurrent and the random values stay bipolar.
    if (unipolar)
        value = value * 0.5f + 0.5f;

    output = value;
    return value;
}
