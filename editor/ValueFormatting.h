#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The value texts of the knobs that show times, frequencies and the compressor ratio,
    and the reading of typed values back. Pure functions of their arguments: no component,
    no processor and no process locale (a host running under a locale with a decimal comma
    still shows and reads "12.5"). A parse returns nothing when the text holds no number,
    and the knob then keeps its value. */
namespace valueFormatting
{
/** The frame engine's frame size (samples) and sample rate (Hz) that the delay and
    pre-delay texts convert hops with; either 0 means not known yet (before the first prepare). */
struct FrameGeometry
{
    int fftSize = 0;
    double sampleRate = 0.0;

    bool isKnown() const noexcept { return fftSize > 0 && sampleRate > 0.0; }
};

/** The unit a time text is written in; a bare typed number is read in the unit the knob shows. */
enum class TimeUnit
{
    milliseconds,
    seconds
};

/** `value` with `decimals` digits after the point, rounded like printf's "%.Nf", always with a point. */
juce::String formatFixed (double value, int decimals);

/** The number at the start of `text` (leading whitespace skipped), read with a point as the
    decimal mark; nothing when the text does not start with a finite number. */
std::optional<double> readNumber (const juce::String& text);

//==============================================================================
/** Low-cut and ring-modulator frequencies: "440 Hz" below 1 kHz, "1.25 kHz" from there. */
juce::String formatCutoffLow (double hz);
juce::String formatRingModFrequency (double hz);

/** High-cut frequency: "440 Hz" below 1 kHz, "12.3 kHz" from there. */
juce::String formatCutoffHigh (double hz);

/** A typed frequency in Hz: "2k", "2 kHz", "2000hz" and "2000" all give 2000. Not limited to a range. */
std::optional<double> parseFrequencyText (const juce::String& text);
std::optional<double> parseRingModFrequency (const juce::String& text);

//==============================================================================
/** "12.5 ms" below 100 ms, "250 ms" below 1 s, "1.50 s" from there. */
juce::String formatMilliseconds (double ms);

/** The unit `formatMilliseconds` writes `ms` in. */
TimeUnit shownTimeUnit (double ms) noexcept;

/** A typed time in milliseconds: "30 ms" and "0.03 s" are read as written; a bare number
    is in `bareUnit`. */
std::optional<double> parseMilliseconds (const juce::String& text, TimeUnit bareUnit);

/** Delay time, normalised 0..1 over 255 hops of the current frame, as a time; the plain
    value ("0.30") while the geometry is not known. */
juce::String formatDelayTime (double value, FrameGeometry);

/** A typed delay time back to 0..1; a bare number is in the unit that `currentValue` shows. */
std::optional<double> parseDelayTime (const juce::String& text, double currentValue, FrameGeometry);

/** Reverb pre-delay, normalised 0..1 over 8 hops of the current frame, as a time. */
juce::String formatPreDelay (double value, FrameGeometry);
std::optional<double> parsePreDelay (const juce::String& text, double currentValue, FrameGeometry);

/** Reverb decay, normalised 0..1 over 0.3 s to 15 s: "300 ms", "7.65 s". */
juce::String formatReverbDecay (double value);
std::optional<double> parseReverbDecay (const juce::String& text, double currentValue);

/** Compressor ratio n as "1:4", or "1:4.5" when n is not within 0.05 of a whole number. */
juce::String formatRatio (double ratio);

/** "1:8" and "8" both give 8. */
std::optional<double> parseRatio (const juce::String& text);
} // namespace valueFormatting
