#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** 2x oversampling through linear-phase half-band equiripple FIRs, sample for sample the
    arithmetic of juce::dsp::Oversampling's filterHalfBandFIREquiripple stage (same
    coefficients, same order of every sum, so the output is the same to the bit), laid out
    for speed: each filter runs over a whole block at a time, one tap after the other
    across all samples, a loop the compiler vectorises, and its memory is a linear history
    instead of a line shifted on every sample.

    The up filter takes the zero-stuffed input at twice the rate (its odd phase is the
    centre tap alone); the down filter keeps every second sample of its output. Together
    they delay the signal by getLatencySamples() host samples.

    Audio thread, except `prepare`. Never allocates after `prepare`. */
class HalfBandOversampler
{
public:
    /** Designs both filters (transition width as a fraction of the oversampled rate,
        stopband levels in dB) and sizes everything for blocks of up to maxBlockSize host
        samples. Allocates. */
    void prepare (int numChannels, int maxBlockSize, float transitionWidth, float upStopbandDb, float downStopbandDb);

    /** Clears both filters' memories: as if they had only ever seen silence. */
    void reset() noexcept;

    /** Delay of the pair in host samples (up and down filter together, half their orders' sum). */
    double getLatencyInSamples() const noexcept { return latencySamples; }

    /** Upsamples the block's first channels (at most the prepared count and block size)
        and returns the result: twice as many samples, valid until the next call. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<float>& input) noexcept;

    /** Filters the samples the last processSamplesUp returned (possibly changed in place)
        and writes every second one into `output` (as many samples as were upsampled). */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

private:
    /** One half-band filter's taps: the outer pairs (even taps before the centre, each
        shared by a tap mirrored about the centre) and the centre tap. */
    struct Taps
    {
        std::vector<float> pairs;   // fir[0], fir[2], ... up to the centre
        float centre = 0.0f;
        int halfLength = 0;         // taps before the centre: (length - 1) / 2
    };

    static Taps design (float transitionWidth, float stopbandDb);

    /** out[i] = sum over pairs of (history[i + p] + history[halfLength + i - p]) * pairs[p],
        summed in pair order from zero; history[halfLength + i] is sample i. */
    static void sumPairs (const Taps& taps, const float* history, float* out, int numSamples) noexcept;

    Taps up, down;
    int numPreparedChannels = 0;
    int maxSamples = 0;
    double latencySamples = 0.0;
    int oddDelay = 0;                           // samples the down filter's centre tap waits

    std::vector<std::vector<float>> upHistory;  // per channel: halfLength past inputs (times 2), then the block's
    std::vector<std::vector<float>> downHistory;   // per channel: the even oversampled samples, likewise
    std::vector<std::vector<float>> oddHistory;    // per channel: the odd oversampled samples, oddDelay back
    std::vector<float> pairSums;                // work: one block's pair sums
    juce::AudioBuffer<float> oversampled;       // the upsampled block
    int upsampledCount = 0;                     // host samples the last processSamplesUp took
};
