#pragma once

#include <array>
#include <atomic>

/** A 4..32 step control sequencer; one pass of `phase` from 0 to 1 plays the pattern.
    Audio thread writes; the editor reads `numSteps` and `currentStep` (relaxed). */
class StepSequencer
{
public:
    static constexpr int maxSteps = 32;

    /** Recomputes `increment` from division, step count, tempo and sample rate. */
    void updateStepLength() noexcept;

    /** While the host plays, the pattern follows the song position (quarter notes). */
    void lockToSongPosition (double ppq) noexcept;

    /** Advances over numSamples samples and updates `currentStep` and `output`. */
    void advance (int numSamples) noexcept;

    std::array<float, maxSteps> steps {};   // step values 0..1
    std::atomic<int> numSteps { 8 };        // audio thread writes, editor reads
    std::atomic<int> currentStep { 0 };     // audio thread writes, editor reads
    float phase = 0.0f;                     // 0 <= phase < 1
    float increment = 0.0f;                 // phase advance per sample
    float output = -1.0f;                   // 2 * steps[currentStep] - 1
    int divisionIndex = 4;
    double bpm = 120.0;                     // only finite positive tempos are used
    double sampleRate = 44100.0;
};
