/*
 * Runs a phase from 0 to 1 over the pattern and reads the current step's value as a control
 * signal. updateStepLength has to run after a change of division, step count, tempo or sample
 * rate, because advance uses the stored increment. lockToSongPosition replaces the phase that
 * advance then moves on.
 */
#include "StepSequencer.h"

#include "TempoDivisions.h"

#include <cmath>

void StepSequencer::updateStepLength() noexcept
{
    if (! (sampleRate > 0.0) || ! (bpm > 0.0) || ! std::isfinite (bpm) || ! std::isfinite (sampleRate))
        return;

    const auto beats = static_cast<double> (tempoDivisions::beatsFor (divisionIndex));
    const auto stepCount = static_cast<double> (numSteps.load (std::memory_order_relaxed));
    // The defaults give 1 beat * 8 steps * 0.5 s * 44100 = 176400 samples per pattern.
    const auto newIncrement = static_cast<float> (1.0 / (beats * stepCount * 60.0 / bpm * sampleRate));

    if (std::isfinite (newIncrement))
        increment = newIncrement;
}

void StepSequencer::lockToSongPosition (double ppq) noexcept
{
    const auto patternBeats = static_cast<double> (tempoDivisions::beatsFor (divisionIndex))
                              * numSteps.load (std::memory_order_relaxed);

    if (! (patternBeats > 0.0) || ! std::isfinite (ppq))
        return;

    auto x = std::fmod (ppq / patternBeats, 1.0);

    // fmod keeps the sign: ppq -2 over 8 beats gives -0.25, so 0.75.
    if (x < 0.0)
        x += 1.0;

    phase = static_cast<float> (x);

    if (phase >= 1.0f)
        phase = 0.0f;
}

void StepSequencer::advance (int numSamples) noexcept
{
    phase += static_cast<float> (numSamples) * increment;

    // Bounded wrap: no tempo or block length can make this loop.
    if (phase >= 1.0f || phase < 0.0f)
        phase -= std::floor (phase);

    if (phase >= 1.0f || ! std::isfinite (phase))
        phase = 0.0f;

    const auto count = numSteps.load (std::memory_order_relaxed);
    // The product can round up to count; the modulo turns that into step 0.
    const auto step = static_cast<int> (phase * static_cast<float> (count)) % count;
    currentStep.store (step, std::memory_order_relaxed);
    output = 2.0f * steps[(size_t) step] - 1.0f;
}
