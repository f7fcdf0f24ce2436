#pragma once

#include <juce_dsp/juce_dsp.h>

/** The transform engine behind juce::dsp::FFT in this build, as the benchmark reports it. */
namespace benchSupport
{
inline const char* fftBackendName() noexcept
{
   #if JUCE_DSP_USE_STATIC_FFTW
    return "static FFTW (JUCE's plans, from the stored wisdom)";
   #else
    return "JUCE's own FFT engine";
   #endif
}
} // namespace benchSupport
