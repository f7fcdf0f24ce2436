#pragma once

#include "SpectralEffect.h"

#include <array>
#include <cstdint>
#include <vector>

/** Per-bin reverberant tail with pre-delay, early taps, diffusion and spectral smoothing. */
class SpectralReverb : public SpectralEffect
{
public:
    static constexpr int preDelaySlots = 16;
    static constexpr int stateBits = 32;   // of the xorshift32 generators

    struct ChannelState
    {
        std::vector<float> tailMagnitude;   // 2049
        std::vector<float> tailPhase;       // 2049, [-pi, pi)
        std::vector<float> preDelayRing;    // 16 x 2049; slot s at s * 2049 + bin
        int preDelayWrite = 0;
        uint32_t phaseSeed = 12345;
        uint32_t gainSeed = 12648430;       // 0xC0FFEE
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Silences both channels' tails and pre-delay rings (switch-on); phases, write slots and seeds stay. */
    void clearTails() noexcept;

    /** Rebuilds `decayGain`, `injectionGain` and `lowWeight` for numBins bins from `decay`, the frame size and rate. */
    void rebuildTables (int numBins) noexcept;

    /** Fills jumpColumns for a jump of `draws` draws of the generators. Audio thread, no allocation. */
    void buildDrawJump (int draws) noexcept;

    /** Per-hop gain of the tail that falls 60 dB in the rt60 of `decay` (0..1), before the
        per-bin time scale; at this rate and frame size. */
    static float baseGainPerHop (float decay, double sampleRate, int fftSize) noexcept;

    /** Seconds the tail takes to fall by fallDb once the input stops, at its slowest (the
        bins below 315 Hz ring 1.5 times rt60), after the pre-delay and early taps have fed it. */
    static double secondsToFall (float decay, float preDelay, double fallDb, double sampleRate, int fftSize) noexcept;

    float decay = 0.5f;        // 0..1; a change sets tablesDirty
    float diffusion = 0.5f;    // 0..1
    float preDelay = 0.0f;     // 0..1 (0..8 frames)
    float mix = 1.0f;          // 0..1
    double sampleRate = 44100.0;
    int fftSize = 2048;
    std::vector<float> decayGain;
    std::vector<float> injectionGain;
    std::vector<float> lowWeight;
    bool tablesDirty = true;
    int tableBins = 0;
    bool wasEnabled = false;   // "reverbEnable" of the previous block
    std::vector<float> work;     // unsmoothed tail of the current frame, 2049 and a silent entry past the last bin
    std::vector<float> jitter;   // the current frame's random draws, in bin order, 2049
    std::vector<float> phaseJitter;   // the current frame's draws for the tail phases, in bin order, 2049
    std::array<ChannelState, 2> channels;
    std::array<uint32_t, stateBits> jumpColumns {};   // state after jumpDraws draws from each single set bit
    int jumpDraws = -1;                               // draws per run the jump is built for

private:
    BRINDLE_WIDE_FRAME_MEMBERS

    std::vector<float> timeScales;        // each bin's decay time scale (0.5..1.5), 2049
    double timeScalesSampleRate = 0.0;    // Hz the time scales were worked out at
    int timeScalesFftSize = 0;            // frame size the time scales were worked out at
    int timeScaleBins = 0;                // bins 1 .. timeScaleBins - 1 hold time scales
    int shortestScaleBin = 0;             // a bin at the shortest time scale, 0 if none
    int longestScaleBin = 0;              // a bin at the longest time scale, 0 if none
};
