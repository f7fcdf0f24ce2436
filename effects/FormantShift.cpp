#include "FormantShift.h"

#include "EffectHelpers.h"
#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
/** Below this the shift is treated as off and frames pass bit for bit unchanged. */
constexpr float passThroughSemitones = 0.05f;

/** Magnitudes are floored here before the logarithm; envelopes at or below it divide nothing. */
constexpr float magnitudeFloor = 1.0e-10f;

/** The lifter keeps fftSize / lifterDivisor quefrency bins, but never fewer than minimumLifterLength. */
constexpr int lifterDivisor = 30;
constexpr int minimumLifterLength = 10;
constexpr int maxLifterLength = maxFftSize / lifterDivisor;
static_assert (maxLifterLength >= minimumLifterLength, "the largest frame sets the longest lifter");
} // namespace

void FormantShift::prepare (double, int newFftSize, int)
{
    // The first call makes every transform and table and sizes every buffer for the
    // largest frame; later calls (on the audio thread at frame-size switches) only select.
    if (transforms.front() == nullptr)
    {
        for (int index = 0; index < numFrameSizes; ++index)
        {
            const auto order = minFftOrder + index;
            const auto half = (1 << order) / 2;
            transforms[(size_t) index] = fftPlanning::makeTransform (order - 1);
            twiddleCosines[(size_t) index].resize ((size_t) half + 1);
            twiddleSines[(size_t) index].resize ((size_t) half + 1);

            for (int q = 0; q <= half; ++q)
            {
                const auto angle = juce::MathConstants<double>::pi * static_cast<double> (q) / static_cast<double> (half);
                twiddleCosines[(size_t) index][(size_t) q] = static_cast<float> (std::cos (angle));
                twiddleSines[(size_t) index][(size_t) q] = static_cast<float> (std::sin (angle));
            }
        }

        evenSequence.assign (maxFftSize, 0.0f);
        halfSpectrum.assign (2 * (maxFftSize / 2 + 1), 0.0f);
        halfReal.assign (maxFftSize / 2 + 1, 0.0f);
        halfImag.assign (maxFftSize / 2 + 1, 0.0f);
        evenTransform.assign (maxBins, 0.0f);
        sourcePositions.assign (maxBins, 0.0f);
        envelope.assign (maxBins, 0.0f);
        warpedEnvelope.assign (maxBins, 0.0f);
        fineStructure.assign (maxBins, 0.0f);
        lifterWeights.assign (maxLifterLength + 1, 0.0f);
    }

    jassert (newFftSize == (1 << orderForSize (newFftSize)));
    const auto index = (size_t) (orderForSize (newFftSize) - minFftOrder);
    fft = transforms[index].get();
    cosines = twiddleCosines[index].data();
    sines = twiddleSines[index].data();
    fftSize = 2 * fft->getSize();
    lifterLength = std::max (fftSize / lifterDivisor, minimumLifterLength);

    // The lifter's weights for this frame size, 1 at quefrency 0 down to 0 at the lifter length.
    const auto lifterF = static_cast<float> (lifterLength);

    for (int quefrency = 0; quefrency <= lifterLength; ++quefrency)
        lifterWeights[(size_t) quefrency] = (std::cos (static_cast<float> (quefrency) * pi / lifterF) + 1.0f) * 0.5f;
}

void FormantShift::transformEvenSequence() noexcept
{
    // z[m] = x[2m] + i x[2m + 1] and Z its transform of N / 2 points. With Z[N / 2] = Z[0]
    // and W = exp (-2 pi i / N), X[q] = (Z[q] + conj Z[N/2 - q]) / 2
    // + W^q (Z[q] - conj Z[N/2 - q]) / 2i, whose real part is all there is for an even x.
    const auto half = fftSize / 2;
    auto* z = halfSpectrum.data();   // interleaved: real, imaginary
    fft->perform (reinterpret_cast<const juce::dsp::Complex<float>*> (evenSequence.data()),
                  reinterpret_cast<juce::dsp::Complex<float>*> (z), false);
    z[2 * half] = z[0];
    z[2 * half + 1] = z[1];

    // Apart first, so that both passes run as vector loops.
    auto* real = halfReal.data();
    auto* imag = halfImag.data();

    for (int q = 0; q <= half; ++q)
    {
        real[q] = z[2 * q];
        imag[q] = z[2 * q + 1];
    }

    auto* result = evenTransform.data();

    for (int q = 0; q <= half; ++q)
    {
        const auto re = real[q];
        const auto im = imag[q];
        const auto mirroredRe = real[half - q];
        const auto mirroredIm = imag[half - q];
        result[q] = 0.5f * ((re + mirroredRe) + cosines[q] * (im + mirroredIm) - sines[q] * (re - mirroredRe));
    }
}

BRINDLE_WIDE_PROCESS (FormantShift)

BRINDLE_ALWAYS_INLINE void FormantShift::processFrame (float* magnitudes, float*, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || fft == nullptr)
        return;

    // The mirrored log spectrum needs the whole frame.
    jassert (numBins == fftSize / 2 + 1);

    if (std::abs (semitones) < passThroughSemitones || numBins != fftSize / 2 + 1)
        return;

    const auto n = numBins;
    const auto size = fftSize;
    const auto lifter = lifterLength;
    auto* sequence = evenSequence.data();
    const auto* transformed = evenTransform.data();
    auto* env = envelope.data();
    auto* warped = warpedEnvelope.data();
    auto* fine = fineStructure.data();

    // The log magnitude spectrum, mirrored to a real, even sequence: its cepstrum is real and even too.
    for (int bin = 0; bin < n; ++bin)
        sequence[bin] = fastMath::log (std::max (magnitudes[bin], magnitudeFloor));

    for (int bin = n; bin < size; ++bin)
        sequence[bin] = sequence[size - bin];

    transformEvenSequence();

    // The cepstrum (the inverse transform, 1 / N of the forward one for an even sequence)
    // under a raised-cosine lifter: 1 at quefrency 0, 0 from the lifter length on, mirrored at the top.
    const auto* weights = lifterWeights.data();
    const auto inverseSize = 1.0f / static_cast<float> (size);

    for (int quefrency = 0; quefrency <= lifter; ++quefrency)
        sequence[quefrency] = transformed[quefrency] * inverseSize * weights[quefrency];

    std::fill (sequence + lifter + 1, sequence + size - lifter, 0.0f);

    for (int quefrency = size - lifter; quefrency < size; ++quefrency)
        sequence[quefrency] = sequence[size - quefrency];

    transformEvenSequence();

    for (int bin = 0; bin < n; ++bin)
        env[bin] = fastMath::exp (transformed[bin]);

    for (int bin = 0; bin < n; ++bin)
    {
        const auto level = env[bin];
        const auto magnitude = magnitudes[bin];
        fine[bin] = level > magnitudeFloor ? magnitude / level : 0.0f;
    }

    // A positive shift reads the envelope from lower bins (formants move up). Beyond the
    // last bin the envelope holds its last value, so a downward shift does not
    // silence the top of the spectrum.
    const auto ratio = std::pow (2.0f, semitones / 12.0f);
    const auto lastBin = n - 1;
    auto* sources = sourcePositions.data();

    for (int bin = 0; bin < n; ++bin)
        sources[bin] = static_cast<float> (bin) / ratio;

    for (int bin = 0; bin < n; ++bin)
    {
        const auto source = sources[bin];
        const auto lower = static_cast<int> (source);

        if (lower + 1 < n)
        {
            const auto f = source - static_cast<float> (lower);
            warped[bin] = (1.0f - f) * env[lower] + f * env[lower + 1];
        }
        else
        {
            warped[bin] = env[lastBin];
        }
    }

    for (int bin = 0; bin < n; ++bin)
        magnitudes[bin] = warped[bin] * fine[bin];
}
