#pragma once

#include <cstdint>

/** A control-rate LFO with nine shapes, free-running or synced to the host tempo.
    Audio thread only; `tick` runs once per block and allocates nothing. */
class ModLfo
{
public:
    enum Shape
    {
        sine = 0, triangle, saw, square, smoothRandom, sampleAndHold, rampDown, expDecay, drift
    };

    /** Recomputes `increment` and `beatsPerCycle` from rate, sync, division, tempo and sample rate. */
    void updateIncrement() noexcept;

    /** Advances over numSamples samples; returns the block's value (-1..1, or 0..1 when unipolar). */
    float tick (int numSamples) noexcept;

    /** Song lock: sets the phase from the host position in quarter notes (synced LFOs only). */
    void lockToSongPosition (double ppq) noexcept;

    int shape = sine;
    float phase = 0.0f;              // 0 <= phase < 1
    float increment = 0.0f;          // phase advance per sample
    float rateHz = 1.0f;             // free rate
    float phaseOffset = 0.0f;        // fraction of a cycle added when evaluating
    float beatsPerCycle = 0.0f;      // 0 when not synced
    float heldValue = 0.0f;
    float randomPrevious = 0.0f;
    float randomNext = 0.0f;
    float driftCurrent = 0.0f;
    float driftTarget = 0.0f;
    float output = 0.0f;
    bool syncEnabled = false;
    bool unipolar = false;
    bool songLock = false;
    int divisionIndex = 4;
    double bpm = 120.0;              // host tempo; only finite positive values are used
    double sampleRate = 44100.0;
    uint32_t randomState = 98765;

private:
    float nextRandom() noexcept;
};
