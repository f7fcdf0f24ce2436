/*
 * Times a pitch shift, a harmonizer and a formant shift per frame, each with a non-zero interval
 * and prepared by runEffectPerFrame after its fields are set.
 */
#include "EffectBench.h"

#include "effects/FormantShift.h"
#include "effects/SpectralHarmonizer.h"
#include "effects/SpectralShift.h"

namespace
{
void spectralShiftPerFrame (benchmark::State& state)
{
    SpectralShift shift;
    // Seven semitones is a ratio of 2^(7/12), about 1.498, which takes bin 100 to about 149.8,
    // between whole bins.
    shift.semitones = 7.0f;
    benchSupport::runEffectPerFrame (state, shift);
}

void spectralHarmonizerPerFrame (benchmark::State& state)
{
    SpectralHarmonizer harmonizer;
    harmonizer.interval = 7.0f;
    harmonizer.mix = 0.5f;
    benchSupport::runEffectPerFrame (state, harmonizer);
}

void formantShiftPerFrame (benchmark::State& state)
{
    FormantShift formant;
    formant.semitones = 5.0f;
    benchSupport::runEffectPerFrame (state, formant);
}
} // namespace

BENCHMARK (spectralShiftPerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (spectralHarmonizerPerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (formantShiftPerFrame)->Apply (benchSupport::frameSizes);
