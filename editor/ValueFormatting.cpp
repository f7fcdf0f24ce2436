/*
 * Turns knob values into display text and typed text back into values. Formatting picks a unit
 * from the size of the value and ends in formatFixed; parsing strips a known suffix or prefix and
 * hands the rest to readNumber, whose empty result passes up to the caller. Delay and pre-delay
 * share one hop conversion and differ only in their span. For times, formatter and parser must
 * switch units at the same threshold, because a bare number is read in the unit on display.
 */
#include "ValueFormatting.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace valueFormatting
{
namespace
{
constexpr double kiloHz = 1000.0;
constexpr double msPerSecond = 1000.0;
constexpr double hopsPerFrame = 4.0;
constexpr double longestDelayHops = 255.0;   // the free delay spans 0..255 hops
constexpr double longestPreDelayHops = 8.0;  // the pre-delay spans 0..8 hops
constexpr double shortestDecaySeconds = 0.3;
constexpr double decaySpanSeconds = 14.7;    // 0.3 s .. 15 s
constexpr double smallestFullSpanMs = 1.0e-6;

// ASCII digits only, so readNumber can narrow each accepted character to char without loss.
bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

/** Trimmed and lower-cased; a unit suffix is then found by `endsWith`. */
juce::String normalised (const juce::String& text)
{
    return text.trim().toLowerCase();
}

/** `text` without its last `count` characters, trimmed. */
juce::String dropEnd (const juce::String& text, int count)
{
    return text.dropLastCharacters (count).trim();
}

// Callers check isKnown first, since a sample rate of 0 would divide by zero. A frame of 2048 at
// 48000 Hz has hops of 512 samples, about 10.67 ms.
double hopMilliseconds (FrameGeometry geometry) noexcept
{
    return (double) geometry.fftSize / hopsPerFrame * msPerSecond / geometry.sampleRate;
}

juce::String formatHops (double value, double spanHops, FrameGeometry geometry)
{
    if (! geometry.isKnown())
        return formatFixed (value, 2);

    return formatMilliseconds (hopMilliseconds (geometry) * value * spanHops);
}

std::optional<double> parseHops (const juce::String& text, double currentValue, double spanHops, FrameGeometry geometry)
{
    // Mirrors formatHops: with no geometry the knob shows the plain value, so the typed number is
    // taken as that value, without the limit applied below.
    if (! geometry.isKnown())
        return readNumber (text);

    // The floor keeps the division below away from a span of nearly zero.
    const auto fullMs = std::max (hopMilliseconds (geometry) * spanHops, smallestFullSpanMs);
    // With 2048 at 48000 Hz, 255 hops last 2720 ms. A knob at 0.5 shows "1.36 s", so a bare "2"
    // means 2 s and gives 2000 / 2720, about 0.735.
    const auto ms = parseMilliseconds (text, shownTimeUnit (fullMs * currentValue));

    if (! ms.has_value())
        return std::nullopt;

    return juce::jlimit (0.0, 1.0, *ms / fullMs);
}

double decaySeconds (double value) noexcept
{
    return value * decaySpanSeconds + shortestDecaySeconds;
}
} // namespace

//==============================================================================
juce::String formatFixed (double value, int decimals)
{
    std::ostringstream stream;
    // A new stream takes the global C++ locale, which could bring a decimal comma or digit
    // grouping.
    stream.imbue (std::locale::classic());
    stream << std::fixed << std::setprecision (decimals) << value;
    return juce::String (stream.str());
}

std::optional<double> readNumber (const juce::String& text)
{
    // Scanned here rather than by the C library, whose reading follows the process locale.
    const auto trimmed = text.trimStart();
    // Points into `trimmed`, which must therefore outlive the scan.
    auto p = trimmed.getCharPointer();
    std::string number;

    if (*p == '-' || *p == '+')
        number += (char) p.getAndAdvance();

    auto digits = 0;

    for (; isDigit (*p); ++digits)
        number += (char) p.getAndAdvance();

    if (*p == '.')
    {
        number += (char) p.getAndAdvance();

        for (; isDigit (*p); ++digits)
            number += (char) p.getAndAdvance();
    }

    // Counts digits on both sides of the point, so ".5" and "5." pass while "-", "." and empty
    // text give nothing.
    if (digits == 0)
        return std::nullopt;

    // An exponent counts only when digits follow it: "2e" is the number 2 and a stray letter.
    if (*p == 'e' || *p == 'E')
    {
        // Looks ahead on a copy, so the exponent joins `number` only once a digit has confirmed
        // it.
        auto q = p + 1;
        std::string exponent ("e");

        if (*q == '-' || *q == '+')
            exponent += (char) q.getAndAdvance();

        if (isDigit (*q))
        {
            while (isDigit (*q))
                exponent += (char) q.getAndAdvance();

            number += exponent;
        }
    }

    std::istringstream stream (number);
    stream.imbue (std::locale::classic());
    double value = 0.0;
    stream >> value;

    // Catches numbers that scan well but don't fit a double, such as "1e999".
    if (stream.fail() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

//==============================================================================
juce::String formatCutoffLow (double hz)
{
    if (hz < kiloHz)
        return formatFixed (hz, 0) + " Hz";

    return formatFixed (hz / kiloHz, 2) + " kHz";
}

juce::String formatRingModFrequency (double hz)
{
    return formatCutoffLow (hz);
}

juce::String formatCutoffHigh (double hz)
{
    if (hz < kiloHz)
        return formatFixed (hz, 0) + " Hz";

    return formatFixed (hz / kiloHz, 1) + " kHz";
}

std::optional<double> parseFrequencyText (const juce::String& text)
{
    const auto t = normalised (text);

    // Tested before "hz", which "2 khz" also ends with; the other order would read it as 2 Hz.
    if (t.endsWith ("khz") || t.endsWith ("k"))
    {
        const auto number = readNumber (dropEnd (t, t.endsWith ("khz") ? 3 : 1));
        return number.has_value() ? std::optional<double> (*number * kiloHz) : std::nullopt;
    }

    if (t.endsWith ("hz"))
        return readNumber (dropEnd (t, 2));

    return readNumber (t);
}

std::optional<double> parseRingModFrequency (const juce::String& text)
{
    return parseFrequencyText (text);
}

//==============================================================================
juce::String formatMilliseconds (double ms)
{
    if (ms < 100.0)
        return formatFixed (ms, 1) + " ms";

    if (ms < msPerSecond)
        return formatFixed (ms, 0) + " ms";

    return formatFixed (ms / msPerSecond, 2) + " s";
}

TimeUnit shownTimeUnit (double ms) noexcept
{
    // Compares the unrounded value, as formatMilliseconds does: 999.7 shows as "1000 ms" and still
    // counts as milliseconds.
    return ms < msPerSecond ? TimeUnit::milliseconds : TimeUnit::seconds;
}

std::optional<double> parseMilliseconds (const juce::String& text, TimeUnit bareUnit)
{
    const auto t = normalised (text);
    auto unit = bareUnit;
    auto numberText = t;

    // "ms" must come first, because it also ends in "s": "30 ms" would otherwise be read as 30
    // seconds.
    if (t.endsWith ("ms"))
    {
        unit = TimeUnit::milliseconds;
        numberText = dropEnd (t, 2);
    }
    else if (t.endsWith ("s"))
    {
        unit = TimeUnit::seconds;
        numberText = dropEnd (t, 1);
    }

    const auto number = readNumber (numberText);

    if (! number.has_value())
        return std::nullopt;

    return unit == TimeUnit::seconds ? *number * msPerSecond : *number;
}

juce::String formatDelayTime (double value, FrameGeometry geometry)
{
    return formatHops (value, longestDelayHops, geometry);
}

std::optional<double> parseDelayTime (const juce::String& text, double currentValue, FrameGeometry geometry)
{
    return parseHops (text, currentValue, longestDelayHops, geometry);
}

juce::String formatPreDelay (double value, FrameGeometry geometry)
{
    return formatHops (value, longestPreDelayHops, geometry);
}

std::optional<double> parsePreDelay (const juce::String& text, double currentValue, FrameGeometry geometry)
{
    return parseHops (text, currentValue, longestPreDelayHops, geometry);
}

juce::String formatReverbDecay (double value)
{
    const auto seconds = decaySeconds (value);

    if (seconds < 1.0)
        return formatFixed (seconds * msPerSecond, 0) + " ms";

    return formatFixed (seconds, 2) + " s";
}

std::optional<double> parseReverbDecay (const juce::String& text, double currentValue)
{
    // The 1 s threshold must match formatReverbDecay.
    const auto ms = parseMilliseconds (text, decaySeconds (currentValue) < 1.0 ? TimeUnit::milliseconds : TimeUnit::seconds);

    if (! ms.has_value())
        return std::nullopt;

    // Inverts decaySeconds: "7.65 s" gives (7.65 - 0.3) / 14.7 = 0.5, and times outside the range
    // land on its ends.
    return juce::jlimit (0.0, 1.0, (*ms / msPerSecond - shortestDecaySeconds) / decaySpanSeconds);
}

//==============================================================================
juce::String formatRatio (double ratio)
{
    const auto nearestWhole = std::round (ratio);   // halves away from zero
    // Drops a decimal that would only read ".0": 3.97 becomes "1:4", 4.5 stays "1:4.5".
    return "1:" + formatFixed (ratio, std::abs (ratio - nearestWhole) < 0.05 ? 0 : 1);
}

std::optional<double> parseRatio (const juce::String& text)
{
    const auto t = text.trim();
    return readNumber (t.containsChar (':') ? t.fromFirstOccurrenceOf (":", false, false) : t);
}
} // namespace valueFormatting
