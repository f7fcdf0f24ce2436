#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

/** Where every transform of the plug-in is made and destroyed.

    With the static FFTW back-end, juce::dsp::FFT plans its transforms with FFTW_ESTIMATE:
    a guess, which runs the frame engine's transform pair (forward and inverse) 1.41, 1.59
    and 1.41 times slower at 1024, 2048 and 4096 points than the plans FFTW picks by timing
    candidates. FFTW keeps plans it has timed as "wisdom" and hands them to any later
    planner call for the same problem, estimating ones included. The plans for exactly the
    problems JUCE plans (its sizes, its in-place real transforms and out-of-place complex
    ones, its alignment, FFTW_UNALIGNED) were timed once, offline, by brindle_fft_wisdom,
    and are kept in FftWisdom.cpp; they are loaded before the first transform is made, so
    JUCE's own planning picks them. A stored plan that FFTW refuses or cannot apply here is
    named in the debug log (juce::Logger) when the first transform is made, in prepare.

    Timing them here, at run time, would pick plans that differ from one process to the
    next with the machine's load. Two plans differ only in rounding, but the pitch effects'
    peak choices and the phases of near-silent bins turn rounding into audible-level
    differences of fine detail: the same settings would render differently on every run.
    Fixed wisdom keeps every render reproducible. A machine whose instruction sets the
    stored plans do not fit refuses them and keeps JUCE's estimated plans.

    FFTW's planner is not thread-safe, and plans are destroyed through it too, so loading
    the wisdom, JUCE's making of a transform and its destruction all run under one
    process-wide lock held here. FFTW is linked statically with local symbols, so only this
    module plans with it. Transforms are made in prepare only, never on the audio thread.

    With JUCE's own FFT engine the transforms are JUCE's as they are.
*/
namespace fftPlanning
{
/** Destroys a transform under the planning lock. */
struct Release
{
    void operator() (juce::dsp::FFT* transform) const noexcept;
};

using Transform = std::unique_ptr<juce::dsp::FFT, Release>;

/** Makes a transform of 2^order points with the stored plans where they fit.
    Allocates and locks: call it from prepare, never from the audio thread. */
Transform makeTransform (int order);
} // namespace fftPlanning
