#include "FftPlanning.h"

#include <mutex>

#if JUCE_DSP_USE_STATIC_FFTW
 #include "FftWisdom.h"

 #include <fftw3.h>
#endif

namespace
{
/** Held while anything plans with FFTW or destroys a plan, in every instance of the plug-in. */
std::mutex& planningLock()
{
    static std::mutex lock;
    return lock;
}

#if JUCE_DSP_USE_STATIC_FFTW
/** Hands FFTW the measured plans once per process. Call under the planning lock. */
void loadWisdom()
{
    static bool loaded = false;

    if (loaded)
        return;

    loaded = true;

    // An entry this machine cannot use (another instruction set, another FFTW) is refused
    // whole and leaves the wisdom as it was; that transform is then estimated.
    for (int index = 0; index < fftWisdom::numEntries; ++index)
        fftwf_import_wisdom_from_string (fftWisdom::entries[index]);
}
#endif
} // namespace

namespace fftPlanning
{
void Release::operator() (juce::dsp::FFT* transform) const noexcept
{
    const std::lock_guard<std::mutex> lock (planningLock());
    delete transform;
}

Transform makeTransform (int order)
{
    const std::lock_guard<std::mutex> lock (planningLock());

   #if JUCE_DSP_USE_STATIC_FFTW
    loadWisdom();
   #endif

    return Transform (new juce::dsp::FFT (order));
}
} // namespace fftPlanning
