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

constexpr int minFftOrder = 10;   // 1024
constexpr int maxFftOrder = 12;   // 4096
static_assert ((1 << minFftOrder) == minFftSize && (1 << maxFftOrder) == maxFftSize, "transform orders must cover the frame sizes");

int orderForSize (int size) noexcept
{
    auto order = minFftOrder;

    while (order < maxFftOrder && (1 << order) < size)
        ++order;

    return order;
}
} // namespace

void FormantShift::prepare (double, int newFftSize, int)
{
    // The first call makes every transform and sizes every buffer for the largest frame;
    // later calls (on the audio thread at frame-size switches) only select.
    if (transforms.front() == nullptr)
    {
        for (int order = minFftOrder; order <= maxFftOrder; ++order)
            transforms[(size_t) (order - minFftOrder)] = std::make_unique<juce::dsp::FFT> (order);

        logSpectrum.assign (maxFftSize, {});
        cepstrum.assign (maxFftSize, {});
        envelope.assign (maxBins, 0.0f);
        warpedEnvelope.assign (maxBins, 0.0f);
        fineStructure.assign (maxBins, 0.0f);
        lifterWeights.assign (maxLifterLength + 1, 0.0f);
    }

    jassert (newFftSize == (1 << orderForSize (newFftSize)));
    const auto order = orderForSize (newFftSize);
    fft = transforms[(size_t) (order - minFftOrder)].get();
    fftSize = fft->getSize();
    lifterLength = std::max (fftSize / lifterDivisor, minimumLifterLength);

    // The lifter's weights for this frame size, 1 at quefrency 0 down to 0 at the lifter length.
    const auto lifterF = static_cast<float> (lifterLength);

    for (int quefrency = 0; quefrency <= lifterLength; ++quefrency)
        lifterWeights[(size_t) quefrency] = (std::cos (static_cast<float> (quefrency) * pi / lifterF) + 1.0f) * 0.5f;
}

void FormantShift::process (float* magnitudes, float*, int numBins, int channel) noexcept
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
    auto* spectrum = logSpectrum.data();
    auto* quefrencies = cepstrum.data();
    auto* env = envelope.data();
    auto* warped = warpedEnvelope.data();
    auto* fine = fineStructure.data();

    // The log magnitude spectrum is real and even, so its cepstrum is real too.
    for (int bin = 0; bin < n; ++bin)
        spectrum[bin] = { fastMath::log (std::max (magnitudes[bin], magnitudeFloor)), 0.0f };

    for (int bin = n; bin < size; ++bin)
        spectrum[bin] = spectrum[size - bin];

    fft->perform (spectrum, quefrencies, true);

    // Raised-cosine lifter: 1 at quefrency 0, 0 from the lifter length on, mirrored at the top.
    const auto* weights = lifterWeights.data();

    for (int quefrency = 0; quefrency <= lifter; ++quefrency)
        quefrencies[quefrency] = { quefrencies[quefrency].real() * weights[quefrency], 0.0f };

    std::fill (quefrencies + lifter + 1, quefrencies + size - lifter, juce::dsp::Complex<float> {});

    for (int quefrency = size - lifter; quefrency < size; ++quefrency)
        quefrencies[quefrency] = { quefrencies[quefrency].real() * weights[size - quefrency], 0.0f };

    fft->perform (quefrencies, spectrum, false);

    for (int bin = 0; bin < n; ++bin)
        env[bin] = fastMath::exp (spectrum[bin].real());

    for (int bin = 0; bin < n; ++bin)
        fine[bin] = env[bin] > magnitudeFloor ? magnitudes[bin] / env[bin] : 0.0f;

    // A positive shift reads the envelope from lower bins (formants move up). Beyond the
    // last bin the envelope holds its last value, so a downward shift does not
    // silence the top of the spectrum.
    const auto ratio = std::pow (2.0f, semitones / 12.0f);
    const auto lastBin = n - 1;

    for (int bin = 0; bin < n; ++bin)
    {
        const auto source = static_cast<float> (bin) / ratio;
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
