#include "EffectBench.h"

#include "effects/FormantShift.h"
#include "effects/SpectralHarmonizer.h"
#include "effects/SpectralShift.h"

namespace
{
void spectralShiftPerFrame (benchmark::State& state)
{
    SpectralShift shift;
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

BENCHMARK (spectralShiftPerFrame)->Arg (1024)->Arg (2048)->Arg (4096);
BENCHMARK (spectralHarmonizerPerFrame)->Arg (1024)->Arg (2048)->Arg (4096);
BENCHMARK (formantShiftPerFrame)->Arg (1024)->Arg (2048)->Arg (4096);
