#pragma once

/** An effect that at times only records the frames it is given and passes them on as they
    are (an idle freeze or looper).

    While every effect that runs only records, the frame engine skips the trip through polar
    form: it hands each recorder the transform's complex spectrum instead, and resynthesises
    the frame as it came. The recorder keeps the complex bins and turns them into magnitudes
    and phases only when it comes to use them, with the same arithmetic the frame engine
    would have used, so what it later holds or plays is exactly what `process` would have
    recorded.
*/
class SpectrumRecorder
{
public:
    SpectrumRecorder() = default;
    SpectrumRecorder (const SpectrumRecorder&) = default;
    SpectrumRecorder (SpectrumRecorder&&) = default;
    SpectrumRecorder& operator= (const SpectrumRecorder&) = default;
    SpectrumRecorder& operator= (SpectrumRecorder&&) = default;
    virtual ~SpectrumRecorder() = default;

    /** True while `process` would only record the frame and leave it as it is. */
    virtual bool onlyRecords() const noexcept = 0;

    /** Records one frame of one channel (0 or 1), given as numBins interleaved complex bins
        (real, imaginary), exactly as `process` would record it in polar form. Never allocates. */
    virtual void recordSpectrum (const float* interleaved, int numBins, int channel) noexcept = 0;
};
