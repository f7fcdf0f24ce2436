// The transform engine behind juce::dsp::FFT in this build (static FFTW, or JUCE's own
// engine with -DBRINDLE_JUCE_FFT=ON), made as the frame engine and the formant shifter
// make their transforms (with the stored plans), gives the frames a double-precision DFT
// gives, to within single-precision rounding, in the layouts they rely on.

#include "effects/FftPlanning.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <complex>
#include <random>
#include <vector>

namespace
{
using ComplexDouble = std::complex<double>;

constexpr double twoPi = 6.283185307179586;

/** A float transform's error grows with log2 N; this bound per bin, relative to the
    frame's root-sum-square, leaves a wide margin over what a correct float FFT does
    (about 1e-7 log2 N) while any wrong bin, sign, scale or layout misses it by orders. */
constexpr double relativeTolerance = 1.0e-5;

const char* backendName()
{
   #if JUCE_DSP_USE_STATIC_FFTW
    return "static FFTW";
   #else
    return "JUCE's own FFT engine";
   #endif
}

std::vector<ComplexDouble> referenceDft (const std::vector<ComplexDouble>& input, bool inverse)
{
    const auto size = input.size();
    std::vector<ComplexDouble> output (size);
    std::vector<ComplexDouble> twiddles (size);
    const auto sign = inverse ? 1.0 : -1.0;

    for (size_t m = 0; m < size; ++m)
    {
        const auto angle = sign * twoPi * static_cast<double> (m) / static_cast<double> (size);
        twiddles[m] = { std::cos (angle), std::sin (angle) };
    }

    for (size_t k = 0; k < size; ++k)
    {
        ComplexDouble sum {};

        for (size_t n = 0; n < size; ++n)
            sum += input[n] * twiddles[(k * n) % size];

        output[k] = inverse ? sum / static_cast<double> (size) : sum;
    }

    return output;
}

double rootSumSquare (const std::vector<ComplexDouble>& values)
{
    double sum = 0.0;

    for (const auto& value : values)
        sum += std::norm (value);

    return std::sqrt (sum);
}

/** A frame as the engine makes one: a Hann-windowed mix of an off-bin tone, a tone on a bin and noise. */
std::vector<float> makeFrame (int size, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    std::vector<float> frame ((size_t) size);

    for (int i = 0; i < size; ++i)
    {
        const auto t = static_cast<double> (i);
        const auto window = 0.5 - 0.5 * std::cos (twoPi * t / size);
        const auto tone = 0.6 * std::sin (twoPi * 37.3 * t / size) + 0.3 * std::cos (twoPi * 100.0 * t / size);
        frame[(size_t) i] = static_cast<float> (window * tone) + noise (random);
    }

    return frame;
}

struct Case
{
    const char* name;
    int order;
};

const Case cases[] { { "1024", 10 }, { "2048", 11 }, { "4096", 12 } };
} // namespace

TEST (FftBackend, RealForwardTransformMatchesADoublePrecisionDft)
{
    RecordProperty ("fftBackend", backendName());
    double largestError = 0.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = 1 << c.order;
        const auto transform = fftPlanning::makeTransform (c.order);
        auto& fft = *transform;
        const auto frame = makeFrame (size, 1);

        // The engine's layout: the frame in the first N floats of 2N, the N/2 + 1
        // non-negative frequencies interleaved (real, imaginary) at the start afterwards.
        std::vector<float> buffer ((size_t) (2 * size), 0.0f);
        std::copy (frame.begin(), frame.end(), buffer.begin());
        fft.performRealOnlyForwardTransform (buffer.data(), true);

        const auto expected = referenceDft (std::vector<ComplexDouble> (frame.begin(), frame.end()), false);
        const auto scale = rootSumSquare (expected);
        const auto tolerance = relativeTolerance * scale;

        for (int bin = 0; bin <= size / 2; ++bin)
        {
            const ComplexDouble actual (buffer[(size_t) (2 * bin)], buffer[(size_t) (2 * bin + 1)]);
            const auto error = std::abs (actual - expected[(size_t) bin]);
            largestError = std::max (largestError, error / scale);
            ASSERT_LE (error, tolerance) << "bin " << bin;
        }
    }

    std::ostringstream text;
    text << largestError;
    RecordProperty ("largestErrorRelativeToFrame", text.str());
}

TEST (FftBackend, RealInverseTransformMatchesADoublePrecisionDftAndRoundTrips)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = 1 << c.order;
        const auto transform = fftPlanning::makeTransform (c.order);
        auto& fft = *transform;
        const auto frame = makeFrame (size, 2);

        // A Hermitian spectrum from the reference, handed over in the engine's layout.
        const auto spectrum = referenceDft (std::vector<ComplexDouble> (frame.begin(), frame.end()), false);
        std::vector<float> buffer ((size_t) (2 * size), 0.0f);

        for (int bin = 0; bin <= size / 2; ++bin)
        {
            buffer[(size_t) (2 * bin)] = static_cast<float> (spectrum[(size_t) bin].real());
            buffer[(size_t) (2 * bin + 1)] = static_cast<float> (spectrum[(size_t) bin].imag());
        }

        fft.performRealOnlyInverseTransform (buffer.data());

        const auto tolerance = relativeTolerance * rootSumSquare (std::vector<ComplexDouble> (frame.begin(), frame.end()));

        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (buffer[(size_t) i], frame[(size_t) i], tolerance) << "sample " << i;

        // Forward then inverse gives the frame back.
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        std::copy (frame.begin(), frame.end(), buffer.begin());
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        fft.performRealOnlyInverseTransform (buffer.data());

        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (buffer[(size_t) i], frame[(size_t) i], tolerance) << "sample " << i;
    }
}

TEST (FftBackend, ComplexTransformsMatchADoublePrecisionDft)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = 1 << c.order;
        const auto transform = fftPlanning::makeTransform (c.order);
        auto& fft = *transform;
        std::mt19937 random (3);
        std::normal_distribution<float> value (0.0f, 1.0f);
        std::vector<juce::dsp::Complex<float>> input ((size_t) size), output ((size_t) size);
        std::vector<ComplexDouble> reference ((size_t) size);

        for (int i = 0; i < size; ++i)
        {
            input[(size_t) i] = { value (random), value (random) };
            reference[(size_t) i] = { input[(size_t) i].real(), input[(size_t) i].imag() };
        }

        for (const auto inverse : { false, true })
        {
            SCOPED_TRACE (inverse ? "inverse" : "forward");
            fft.perform (input.data(), output.data(), inverse);
            const auto expected = referenceDft (reference, inverse);
            const auto tolerance = relativeTolerance * rootSumSquare (expected);

            for (int k = 0; k < size; ++k)
            {
                const ComplexDouble actual (output[(size_t) k].real(), output[(size_t) k].imag());
                ASSERT_LE (std::abs (actual - expected[(size_t) k]), tolerance) << "bin " << k;
            }
        }
    }
}
