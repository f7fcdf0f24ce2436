#pragma once

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

/** Frame geometry and the small numerical helpers that the effects share. */
namespace effectHelpers
{
constexpr int minFftSize = 1024;
constexpr int maxFftSize = 4096;
constexpr int maxBins = maxFftSize / 2 + 1;   // 2049
constexpr int maxChannels = 2;                // effects keep state for channels 0 and 1

constexpr int numFrameSizes = 3;
constexpr int minFftOrder = 10;   // 1024
constexpr int maxFftOrder = 12;   // 4096
static_assert ((1 << minFftOrder) == minFftSize && (1 << maxFftOrder) == maxFftSize, "transform orders must cover the frame sizes");
static_assert (maxFftOrder - minFftOrder + 1 == numFrameSizes, "one transform per frame size");

/** The transform order of a frame size: log2 of the size, within the orders of the frame sizes. */
inline int orderForSize (int size) noexcept
{
    auto order = minFftOrder;

    while (order < maxFftOrder && (1 << order) < size)
        ++order;

    return order;
}

constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;

/** Hop of a 2048-sample frame at 44100 Hz; per-hop time constants are given for it. */
constexpr float referenceHopSeconds = 0.011609977f;

/** Values whose magnitude falls below this are stored as exactly zero. */
constexpr float tinyValue = 1.0e-18f;

/** Wraps x into [-pi, pi); exactly pi maps to -pi; every finite x lands in that range.
    For |x| up to 1e5 radians (the effects' phases stay far below) this is the value of
    std::fmod (x + pi, twoPi) - pi to within float rounding, 1e-6 radians; it needs no
    library call, so loops over bins vectorise. NaN and infinity give NaN, as fmod does. */
inline float wrapPhase (float x) noexcept
{
    // twoPi = twoPiHigh + twoPiLow exactly; twoPiHigh has 8 significant bits, so
    // k x twoPiHigh is exact for every |k| below 2^16 and the reduction keeps full precision.
    constexpr float twoPiHigh = 6.28125f;
    constexpr float twoPiLow = twoPi - twoPiHigh;
    constexpr float inverseTwoPi = 1.0f / twoPi;

    // k, the nearest whole number of turns, leaves r in about [-pi, pi]; one correction
    // either way brings it into [0, twoPi). Far beyond any phase the rounding of k fails
    // and the last line catches what falls outside.
    const auto t = x + pi;
    const auto k = (t * inverseTwoPi + fastMath::roundingShifter) - fastMath::roundingShifter;
    auto r = (t - k * twoPiHigh) - k * twoPiLow;
    r += r < 0.0f ? twoPi : 0.0f;
    r -= r >= twoPi ? twoPi : 0.0f;
    r = r < 0.0f || r >= twoPi ? 0.0f : r;
    return r - pi;
}

/** Marsaglia's 32-bit xorshift (13, 17, 5); advances the state and returns it. */
inline uint32_t xorshift32 (uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

/** Uniform in [0, 1): x * 2^-32 in single precision. */
inline float uniformFromFullWord (uint32_t x) noexcept
{
    return static_cast<float> (x) * 2.3283064e-10f;
}

/** Uniform in [0, 1): the top 24 bits of x * 2^-24 (exactly representable). */
inline float uniformFromTopBits (uint32_t x) noexcept
{
    return static_cast<float> (x >> 8) * 5.9604645e-08f;
}

/** x - floor (x): in [0, 1) for every finite x. */
inline float fractionalPart (float x) noexcept
{
    return x - std::floor (x);
}

/** Recursive state whose magnitude falls below 1e-18 is stored as 0. */
inline float flushTiny (float x) noexcept
{
    return std::abs (x) < tinyValue ? 0.0f : x;
}

/** Gain of the overlap-add: analysis and synthesis Hann windows at a quarter-frame hop sum,
    squared, to 1.5 over the four frames that cover a sample. */
constexpr float overlapAddGain = 0.6666667f;

/** Phase by which a bin's centre frequency advances over one hop (a quarter frame): the same at every frame size. */
constexpr float hopPhasePerBin = twoPi / 4.0f;

/** Hop of the frame in seconds. */
inline float hopSeconds (double sampleRate, int fftSize) noexcept
{
    return static_cast<float> (fftSize / 4) / static_cast<float> (sampleRate);
}

/** Hop of the frame in seconds divided by the reference hop; a per-reference-hop coefficient c becomes c^hopRatio. */
inline float hopRatio (double sampleRate, int fftSize) noexcept
{
    return hopSeconds (sampleRate, fftSize) / referenceHopSeconds;
}

/** Amplitude ratio of a level in dB. */
inline float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

/** A difference of two phases in [-pi, pi) taken round the shorter arc: one turn either way. */
inline float shorterArc (float difference) noexcept
{
    difference -= difference > pi ? twoPi : 0.0f;
    difference += difference < -pi ? twoPi : 0.0f;
    return difference;
}

/** The true frequency of a bin (1 or above), in bins, from its phase advance over one hop:
    its phase now and one hop before. */
inline float trueBinFromPhases (float phase, float previousPhase, int bin) noexcept
{
    auto d = phase - previousPhase - static_cast<float> (bin) * hopPhasePerBin;
    d -= fastMath::roundHalfAway (d / twoPi) * twoPi;
    return static_cast<float> (bin) + d / hopPhasePerBin;
}

/** The true frequency of bins 1 .. numBins - 1, in bins, from each bin's phase advance over
    one hop; bin 0 gets 0. */
inline void trueBinsFromPhases (const float* phases, const float* previousPhases, float* trueBins, int numBins) noexcept
{
    trueBins[0] = 0.0f;

    for (int bin = 1; bin < numBins; ++bin)
        trueBins[bin] = trueBinFromPhases (phases[bin], previousPhases[bin], bin);
}

/** True when the bin is a spectral peak: louder than its two neighbours on either side.
    A tone half-way between two bins gives them equal magnitudes, so a tie to the right
    goes to the lower bin; otherwise such a tone would have no peak of its own. Of two
    partials whose peaks lie two bins apart only the louder keeps a peak (isLocalPeak
    keeps both). Needs 2 <= bin <= numBins - 3. */
inline bool isSpectralPeak (const float* magnitudes, int bin) noexcept
{
    const auto m = magnitudes[bin];
    return m > magnitudes[bin - 2] && m > magnitudes[bin - 1] && m >= magnitudes[bin + 1] && m >= magnitudes[bin + 2];
}

/** True when the bin is louder than both its neighbours (a tie to the right goes to the
    lower bin, so a tone half-way between two bins has one peak). Partials two or three
    bins apart, as low notes a fifth apart are at a frame of 2048 and 48 kHz, each keep a
    peak of their own, so each can keep its own frequency. A lone tone still has one peak:
    the sampled magnitudes of a Hann lobe and its sidelobes fall away from it
    monotonically. Needs 1 <= bin <= numBins - 2. */
inline bool isLocalPeak (const float* magnitudes, int bin) noexcept
{
    return magnitudes[bin] > magnitudes[bin - 1] && magnitudes[bin] >= magnitudes[bin + 1];
}

/** The true frequency of a peak's tone, in bins: a peak bin is the bin nearest its tone, so
    the tone lies within half a bin of it, whatever a disturbed phase difference says. */
inline float peakTrueBinOf (float trueBin, int peakBin) noexcept
{
    constexpr float peakTrueBinReach = 0.5f;
    const auto peak = static_cast<float> (peakBin);
    return std::min (peak + peakTrueBinReach, std::max (peak - peakTrueBinReach, trueBin));
}

/** peakTrueBinOf for the peak's entry in an array of every bin's true frequency. */
inline float peakTrueBin (const float* trueBins, int peakBin) noexcept
{
    return peakTrueBinOf (trueBins[peakBin], peakBin);
}

/** Adds a second component (otherMagnitude at otherPhase) to a bin as a complex sum. */
inline void addPolar (float& magnitude, float& phase, float otherMagnitude, float otherPhase) noexcept
{
    float sine, cosine, otherSine, otherCosine;
    fastMath::sincos (phase, sine, cosine);
    fastMath::sincos (otherPhase, otherSine, otherCosine);
    const auto re = cosine * magnitude + otherCosine * otherMagnitude;
    const auto im = sine * magnitude + otherSine * otherMagnitude;
    magnitude = std::sqrt (re * re + im * im);
    phase = fastMath::atan2 (im, re);
}

/** A per-reference-hop coefficient rescaled to the actual hop; 0 when the coefficient is 0 or below. */
inline float rescaleCoefficient (float perReferenceHop, float ratio) noexcept
{
    return perReferenceHop > 0.0f ? std::pow (perReferenceHop, ratio) : 0.0f;
}

/** Guards a channel index: effects keep state for channels 0 and 1 only. */
inline bool isEffectChannel (int channel) noexcept
{
    return channel >= 0 && channel < maxChannels;
}

/** Frames of a channel after a prepare that still reach back before the stream's first
    sample: the frame engine synthesises every frame from the first hop, a quarter frame
    in, so the first three frames hold leading silence. An effect that keeps a frame as a
    picture of the sound (a freeze, a snapshot) takes a later one. */
constexpr int framesOverlappingStart = 3;

/** The periodic Hann window's kernel for a tone `offset` bins away, centred (pi a bin taken
    out) and 1 at the tone: sin (pi d) / (pi d (1 - d^2)); 1/2 at one bin, 0 at every further
    whole bin, sidelobes alternating in sign. Within 1e-3 of its limits at 0 and 1 bin. A
    steady tone of frequency f bins, amplitude A and phase c at the frame's centre puts
    A hannLobe (k - f) at phase c - pi k into bin k, and its mirror image at minus f puts
    A hannLobe (k + f) at phase -c - pi k there. */
inline float hannLobe (float offset) noexcept
{
    constexpr float nearLimit = 1.0e-3f;
    float sine, cosine;
    fastMath::sincos (pi * offset, sine, cosine);
    const auto distance = std::abs (offset);
    const auto denominator = pi * offset * (1.0f - offset * offset);
    const auto atCentre = distance < nearLimit;
    const auto atFirstZero = std::abs (distance - 1.0f) < nearLimit;
    const auto lobe = sine / (atCentre || atFirstZero ? 1.0f : denominator);
    return atCentre ? 1.0f : (atFirstZero ? 0.5f : lobe);
}

/** Lowest frequency, in Hz, that the freeze, the looper and the pitch effects keep: below it
    sound is inaudible, yet takes headroom and speaker travel. */
constexpr float lowestKeptHz = 20.0f;

/** Bins near 0 Hz that a tone's mirror image reaches into: bins 0 to 10. */
constexpr int maxLowBins = 11;

/** The last bin near 0 Hz that writeLowBins rebuilds in this frame, or -1 when it keeps them
    all (see writeLowBins for the arguments).

    Only bins below a tone that stands clear of what lies further under it (beyond its main
    lobe) are rebuilt: there the bins hold its flank and mirror image. Under a peak that does
    not (noise, whose lowest peak is one among many alike), the bins hold sound of their own,
    and keep it. */
inline int lastLowBin (const float* magnitudes, int numBins, const int* peaks, int numPeaks,
                       const float* toneFrequencies, float binsPerUnit) noexcept
{
    constexpr float mirrorReachBins = 10.0f;   // from here up a mirror lies 70 dB under its tone
    constexpr float clearPeakRatio = 2.0f;

    // Without a tone every bin turns at its own centre, and bin 0 not at all: it stays as it is.
    if (numPeaks <= 0)
        return -1;

    const auto lowestPeak = peaks[0];
    const auto below = std::max (0, lowestPeak - 3);

    if (magnitudes[lowestPeak] < clearPeakRatio * *std::max_element (magnitudes, magnitudes + below + 1))
        return -1;

    const auto lowestTone = toneFrequencies[lowestPeak] * binsPerUnit;
    return std::min ({ numBins - 1, std::max (0, static_cast<int> (mirrorReachBins - lowestTone)), std::max (0, lowestPeak - 1) });
}

/** Sums into re and im (bins 0 to lastBin, at most 10) each tone's lobe and mirror image
    as the frame's peaks give them (see writeLowBins). */
inline void sumLowLobes (const float* magnitudes, const float* phases, const int* peaks, int numPeaks,
                         const float* toneFrequencies, float binsPerUnit, float lowestToneBin,
                         int lastBin, float* re, float* im) noexcept
{
    constexpr float lobeReachBins = 32.0f;     // a lobe this far off adds less than -100 dB

    std::fill (re, re + lastBin + 1, 0.0f);
    std::fill (im, im + lastBin + 1, 0.0f);

    for (int index = 0; index < numPeaks; ++index)
    {
        const auto peakBin = peaks[index];
        const auto toneBin = toneFrequencies[peakBin] * binsPerUnit;

        if (toneBin > static_cast<float> (lastBin) + lobeReachBins)
            break;

        // A peak lies within half a bin of its tone; one that does not (a lobe moved whole to a
        // new frame size lands where the grid allows) gives no measure of its tone's height.
        constexpr float peakReachBins = 0.75f;
        const auto peakOffset = static_cast<float> (peakBin) - toneBin;

        if (std::abs (peakOffset) > peakReachBins || toneBin < lowestToneBin)
            continue;

        const auto amplitude = magnitudes[peakBin] / hannLobe (peakOffset);
        const auto centre = phases[peakBin] + pi * static_cast<float> (peakBin);

        for (int bin = 0; bin <= lastBin; ++bin)
        {
            const auto lobe = amplitude * hannLobe (static_cast<float> (bin) - toneBin);
            const auto mirror = amplitude * hannLobe (static_cast<float> (bin) + toneBin);
            const auto turn = pi * static_cast<float> (bin);
            re[bin] += lobe * std::cos (centre - turn) + mirror * std::cos (centre + turn);
            im[bin] += lobe * std::sin (centre - turn) - mirror * std::sin (centre + turn);
        }
    }

    im[0] = 0.0f;   // bin 0 is real
}

/** Rebuilds the bins near 0 Hz of a frame whose regions each turn with their peak's tone
    (a held or replayed frame), from those tones.

    A steady tone of f bins, amplitude A and phase c at the frame's centre puts its lobe
    A hannLobe (k - f) at phase c - pi k into bin k, and its mirror image at minus f,
    A hannLobe (k + f) at phase -c - pi k. Turning a bin with its tone is right for the lobe
    but turns the mirror the wrong way, and bin 0 is real (the inverse transform reads only
    its real part): near 0 Hz the frame would no longer be a steady tone's, and from hop to
    hop the difference sweeps an offset and a tone at the tone's distance from a multiple of
    the hop rate, often below 20 Hz. So the bins near 0 Hz, as far as a tone's mirror reaches
    into them and below the lowest peak, are built from the tones, each with its lobe and its
    mirror at its current phase. The lowest peak and the bins above it keep their values:
    where a bass's harmonics lie a bin or two apart their lobes overlap, and a sum of lobes
    read from the peaks would no longer match the frame.

    peaks: the frame's peak bins, ascending, numPeaks of them; tones whose frequency lies
    below lowestToneBin give no lobe, and the lowest peak must not be one. The tone of peak p
    lies at toneFrequencies[p] x binsPerUnit bins. magnitudes and phases (radians) are the
    played frame, changed in bins 0 to at most 10. */
inline void writeLowBins (float* magnitudes, float* phases, int numBins, const int* peaks, int numPeaks,
                          const float* toneFrequencies, float binsPerUnit, float lowestToneBin) noexcept
{
    const auto lastBin = lastLowBin (magnitudes, numBins, peaks, numPeaks, toneFrequencies, binsPerUnit);

    if (lastBin < 0)
        return;

    float re[maxLowBins];
    float im[maxLowBins];
    sumLowLobes (magnitudes, phases, peaks, numPeaks, toneFrequencies, binsPerUnit, lowestToneBin, lastBin, re, im);

    for (int bin = 0; bin <= lastBin; ++bin)
    {
        magnitudes[bin] = std::sqrt (re[bin] * re[bin] + im[bin] * im[bin]);
        phases[bin] = fastMath::atan2 (im[bin], re[bin]);
    }
}
} // namespace effectHelpers
