#include "effects/FftPlanning.h"
#include "effects/FftWisdom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if JUCE_DSP_USE_STATIC_FFTW
 #include <fftw3.h>

namespace
{
/** Plans an entry's problem as juce::dsp::FFT poses it (n complex values on the heap, the
    real pair in place, the complex transform out of place, FFTW_UNALIGNED) with `flags`
    added; returns what FFTW prints of each plan, or an empty text where it made none. */
std::vector<std::string> planAsJuceDoes (const fftWisdom::Entry& entry, unsigned flags)
{
    flags |= FFTW_UNALIGNED;
    auto* in = fftwf_alloc_complex ((size_t) entry.size);
    auto* out = fftwf_alloc_complex ((size_t) entry.size);
    std::vector<std::string> printed;

    const auto print = [&printed] (fftwf_plan plan)
    {
        if (plan == nullptr)
        {
            printed.emplace_back();
            return;
        }

        auto* text = fftwf_sprint_plan (plan);
        printed.emplace_back (text);
        std::free (text);
        fftwf_destroy_plan (plan);
    };

    if (entry.complexForward)
    {
        print (fftwf_plan_dft_1d (entry.size, in, out, FFTW_FORWARD, flags));
    }
    else
    {
        print (fftwf_plan_dft_r2c_1d (entry.size, reinterpret_cast<float*> (in), in, flags));
        print (fftwf_plan_dft_c2r_1d (entry.size, in, reinterpret_cast<float*> (in), flags));
    }

    fftwf_free (out);
    fftwf_free (in);
    return printed;
}

/** Keeps what is written to JUCE's log while it exists. */
class LogCapture : private juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    juce::String text;

private:
    void logMessage (const juce::String& message) override { text << message << "\n"; }

    juce::Logger* previous;
};
} // namespace
#endif

TEST (FftPlanning, JucesPlanningGetsEveryStoredPlan)
{
   #if ! JUCE_DSP_USE_STATIC_FFTW
    GTEST_SKIP() << "this build uses JUCE's own FFT engine, which has no stored plans";
   #else
    if (! juce::SystemStats::hasAVX())
        GTEST_SKIP() << "the stored plans were measured with AVX, which this processor lacks: FFTW estimates every transform";

    // The plug-in's first transform loads the stored plans, and names any it cannot use.
    LogCapture log;
    const auto first = fftPlanning::makeTransform (10);
    EXPECT_EQ (log.text, juce::String()) << "a stored plan was not used";

    for (int index = 0; index < fftWisdom::numEntries; ++index)
    {
        const auto& entry = fftWisdom::entries[index];
        SCOPED_TRACE (entry.description);

        // Only the stored plans allowed: FFTW makes nothing it was not handed at least as
        // patiently timed (JUCE's own estimated planning leaves no such wisdom).
        const auto stored = planAsJuceDoes (entry, FFTW_PATIENT | FFTW_WISDOM_ONLY);

        for (const auto& plan : stored)
            EXPECT_FALSE (plan.empty()) << "FFTW made no plan from the stored wisdom";

        // And what JUCE asks for, an estimated plan, is the stored one.
        EXPECT_EQ (planAsJuceDoes (entry, FFTW_ESTIMATE), stored);
    }
   #endif
}
