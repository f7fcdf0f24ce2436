#pragma once

#include "WideVectors.h"

/** The interface of every effect of the spectral chain.

    An effect works on one frame of one channel at a time: the magnitudes and the
    phases (radians) of numBins bins, changed in place. The frame engine calls
    `prepare` on the audio thread as well (after every frame-size switch), so after
    its first call `prepare` must not allocate.
*/
class SpectralEffect
{
public:
    SpectralEffect() = default;
    SpectralEffect (const SpectralEffect&) = default;
    SpectralEffect (SpectralEffect&&) = default;
    SpectralEffect& operator= (const SpectralEffect&) = default;
    SpectralEffect& operator= (SpectralEffect&&) = default;
    virtual ~SpectralEffect() = default;

    /** Processes one frame of one channel (0 or 1) in place. Never allocates. */
    virtual void process (float* magnitudes, float* phases, int numBins, int channel) noexcept = 0;

    /** Sizes the effect's state for the largest frame and recomputes its rescaled constants. */
    virtual void prepare (double sampleRate, int fftSize, int numChannels) = 0;

    /** True for an effect that combines the two channels of a hop (a stereo stage). The frame
        engine then hands it both channels' frames of each hop at once, through `processPair`,
        after every effect before it in the chain has processed both, and never calls `process`. */
    virtual bool combinesChannels() const noexcept { return false; }

    /** Processes one hop's frames of channels 0 and 1 in place (magnitudes, phases in radians,
        numBins each); magnitudes1 and phases1 are null for a mono stream. Called instead of
        `process` when `combinesChannels` says so; the default runs `process` on each channel.
        Never allocates. */
    virtual void processPair (float* magnitudes0, float* phases0, float* magnitudes1, float* phases1, int numBins) noexcept
    {
        process (magnitudes0, phases0, numBins, 0);

        if (magnitudes1 != nullptr && phases1 != nullptr)
            process (magnitudes1, phases1, numBins, 1);
    }

    /** Hands over this hop's sidechain spectrum (arrays owned by the frame engine, valid until its next frame). */
    virtual void setSidechain (const float* magnitudes, const float* phases, int numBins) noexcept
    {
        (void) magnitudes;
        (void) phases;
        (void) numBins;
    }

    /** True when the effect reads the sidechain's phases; the frame engine skips them otherwise. */
    virtual bool needsSidechainPhase() const noexcept { return false; }

    /** True while the effect moves content down in frequency (a downward transposition), which
        carries the low ends of bursts into the sub-sonic range; the frame engine then filters
        what the chain added there. */
    virtual bool movesContentDown() const noexcept { return false; }
    /** When true the frame engine does not call `process`; written by the parameter feed every block. */
    bool bypassed = false;

    /** True when an effect whose frame has a wide build (see WideVectors.h) runs it on AVX2,
        bit-identical to the baseline build; from what the processor has. */
    bool useWideVectors = wideVectors::available();
};
