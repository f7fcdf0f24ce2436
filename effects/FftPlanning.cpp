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
/** FFTW makes the entry's problem from wisdom alone. Call under the planning lock. */
bool appliesUnderLock (const fftWisdom::Entry& entry)
{
    // The problem as juce::dsp::FFT poses it: n complex values on the heap, the real pair
    // in place and the complex transform out of place. Only wisdom at least as patient as
    // the stored plans' counts, so JUCE's own estimated planning cannot stand in for them.
    constexpr unsigned flags = FFTW_PATIENT | FFTW_UNALIGNED | FFTW_WISDOM_ONLY;
    const auto size = entry.size;
    auto* in = fftwf_alloc_complex ((size_t) size);
    auto* out = fftwf_alloc_complex ((size_t) size);
    auto applies = true;

    const auto keep = [&applies] (fftwf_plan plan)
    {
        applies = applies && plan != nullptr;

        if (plan != nullptr)
            fftwf_destroy_plan (plan);
    };

    if (entry.complexForward)
    {
        keep (fftwf_plan_dft_1d (size, in, out, FFTW_FORWARD, flags));
    }
    else
    {
        keep (fftwf_plan_dft_r2c_1d (size, reinterpret_cast<float*> (in), in, flags));
        keep (fftwf_plan_dft_c2r_1d (size, in, reinterpret_cast<float*> (in), flags));
    }

    fftwf_free (out);
    fftwf_free (in);
    return applies;
}

/** Hands FFTW the measured plans once per process, and reports in the debug log any that
    FFTW refused or cannot apply here (those transforms are then estimated: slower, and
    rounded otherwise than everywhere the stored plans hold). Call under the planning lock. */
void loadWisdom()
{
    static bool loaded = false;

    if (loaded)
        return;

    loaded = true;
    juce::StringArray unused;

    // An entry this machine cannot use (another instruction set, another FFTW) is refused
    // whole, or imported and never applied; either leaves the wisdom as it was.
    for (int index = 0; index < fftWisdom::numEntries; ++index)
    {
        const auto& entry = fftWisdom::entries[index];

        if (fftwf_import_wisdom_from_string (entry.wisdom) == 0)
            unused.add (juce::String (entry.description) + " (refused)");
        else if (! appliesUnderLock (entry))
            unused.add (juce::String (entry.description) + " (does not apply on this machine)");
    }

    if (! unused.isEmpty())
        juce::Logger::writeToLog ("Brindle: FFTW uses " + juce::String (fftWisdom::numEntries - unused.size()) + " of the "
                                  + juce::String (fftWisdom::numEntries) + " stored transform plans; estimated instead: "
                                  + unused.joinIntoString ("; "));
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
