/*
 * Checks that knob values turn into short texts with units and that typed texts turn back into
 * knob values. A table pairs a formatter and a parser under each knob name and gives them one call
 * shape, so a single loop can run cases for different knobs. Delay texts also depend on the frame
 * geometry: the table binds one geometry, and others are passed in direct calls. The last test
 * switches the locale of the whole process, and a guard object puts it back.
 */
#include "editor/ValueFormatting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <locale>

using namespace valueFormatting;

namespace
{
const FrameGeometry frame2048At44k1 { 2048, 44100.0 };
const FrameGeometry frame4096At44k1 { 4096, 44100.0 };
const FrameGeometry frame1024At48k { 1024, 48000.0 };
// With a sample rate of 0 a hop has no length in time, so the delay functions fall back to the
// plain knob value: 0.3 is written as "0.30".
const FrameGeometry notPrepared { 2048, 0.0 };

// The longest free delay and pre-delay at frame 2048 and 44.1 kHz: 255 and 8 hops of 512 samples.
constexpr double fullDelayMs2048 = 512.0 * 1000.0 / 44100.0 * 255.0;
// About 92.9 ms, against about 2960.5 ms for the delay. A knob value is a fraction of these, so a
// delay of 0.3 is 888 ms.
constexpr double fullPreDelayMs2048 = 512.0 * 1000.0 / 44100.0 * 8.0;

/** A value text and the reading back of a typed text, as a knob holds them. */
struct Knob
{
    const char* name;
    std::function<juce::String (double)> format;
    // Takes the knob's present value because the unit of a bare number depends on the text shown
    // at that value. An empty result means that no number was read.
    std::function<std::optional<double> (const juce::String&, double current)> parse;
};

const Knob knobs[] {
    { "low cut", formatCutoffLow, [] (const juce::String& t, double) { return parseFrequencyText (t); } },
    { "high cut", formatCutoffHigh, [] (const juce::String& t, double) { return parseFrequencyText (t); } },
    { "ring mod", formatRingModFrequency, [] (const juce::String& t, double) { return parseRingModFrequency (t); } },
    { "delay", [] (double v) { return formatDelayTime (v, frame2048At44k1); },
      [] (const juce::String& t, double current) { return parseDelayTime (t, current, frame2048At44k1); } },
    { "pre-delay", [] (double v) { return formatPreDelay (v, frame2048At44k1); },
      [] (const juce::String& t, double current) { return parsePreDelay (t, current, frame2048At44k1); } },
    { "decay", formatReverbDecay, parseReverbDecay },
    { "ratio", formatRatio, [] (const juce::String& t, double) { return parseRatio (t); } },
};

// Returns a reference into the table. A misspelt name throws, which googletest reports as a
// failure, so a case cannot pass unchecked.
const Knob& knobNamed (const std::string& name)
{
    for (const auto& knob : knobs)
        if (name == knob.name)
            return knob;

    throw std::invalid_argument (name);
}

/** Switches the C and C++ locales of the process for the scope, as a host may do. */
class ScopedProcessLocale
{
public:
    // A later setlocale call may overwrite the returned name, so it is copied into a string before
    // the switch.
    explicit ScopedProcessLocale (const char* name)
        : previousC (std::setlocale (LC_ALL, nullptr))
    {
        // For a locale that is not installed setlocale returns null and changes nothing. The C++
        // locale is then left alone too, because std::locale throws on an unknown name.
        active = std::setlocale (LC_ALL, name) != nullptr;

        if (active)
            previousCpp = std::locale::global (std::locale (name));
    }

    // Also runs when a skip or a failed ASSERT returns from the test early, so the changed locale
    // does not reach later tests.
    ~ScopedProcessLocale()
    {
        std::setlocale (LC_ALL, previousC.c_str());

        if (active)
            std::locale::global (previousCpp);
    }

    bool active = false;

private:
    std::string previousC;
    std::locale previousCpp;
};
} // namespace

TEST (ValueFormatting, WritesValuesInTheirUnits)
{
    struct Case
    {
        const char* knob;
        double value;
        const char* expected;
    };

    // Decay follows 0.3 s + 14.7 s * value: 0.047 gives 0.991 s and 0.048 gives 1.006 s, one on
    // each side of the switch to seconds. Ratios round to one decimal and drop a zero: 3.96
    // becomes "1:4", 3.94 becomes "1:3.9".
    const Case cases[] {
        { "low cut", 20.0, "20 Hz" },
        { "low cut", 999.6, "1000 Hz" },   // still below 1 kHz, so Hz, rounded up
        { "low cut", 1000.0, "1.00 kHz" },
        { "high cut", 500.0, "500 Hz" },
        { "high cut", 12345.0, "12.3 kHz" },
        { "ring mod", 440.0, "440 Hz" },
        { "ring mod", 2500.0, "2.50 kHz" },
        { "delay", 0.3, "888 ms" },
        { "delay", 0.0, "0.0 ms" },
        { "pre-delay", 1.0, "92.9 ms" },
        { "decay", 0.0, "300 ms" },
        { "decay", 0.047, "991 ms" },      // just below the switch to seconds at 0.7 / 14.7
        { "decay", 0.048, "1.01 s" },
        { "decay", 0.5, "7.65 s" },
        { "ratio", 4.0, "1:4" },
        { "ratio", 3.96, "1:4" },
        { "ratio", 3.94, "1:3.9" },
        { "ratio", 4.5, "1:4.5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.knob) + " " + std::to_string (c.value));
        EXPECT_EQ (knobNamed (c.knob).format (c.value), juce::String (c.expected));
    }

    struct TimeCase
    {
        const char* name;
        double value;
        FrameGeometry geometry;
        const char* expected;
    };

    // A hop is a quarter of the frame. At frame 4096, 255 hops of 1024 samples last 5921 ms at
    // 44.1 kHz; at frame 1024 and 48 kHz they last 1360 ms, and 0.01 of that is 13.6 ms. A zero in
    // either geometry field gives the plain number.
    const TimeCase times[] {
        { "whole delay at frame 4096", 1.0, frame4096At44k1, "5.92 s" },
        { "short delay at frame 1024", 0.01, frame1024At48k, "13.6 ms" },
        { "before the first prepare", 0.3, notPrepared, "0.30" },
        { "no frame size", 0.3, { 0, 44100.0 }, "0.30" },
    };

    for (const auto& c : times)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (formatDelayTime (c.value, c.geometry), juce::String (c.expected));
    }

    EXPECT_EQ (formatPreDelay (0.5, notPrepared), "0.50");
    EXPECT_EQ (formatMilliseconds (12.5), "12.5 ms");
    EXPECT_EQ (formatMilliseconds (250.0), "250 ms");
    EXPECT_EQ (formatMilliseconds (1500.0), "1.50 s");
}

TEST (ValueFormatting, ReadsTypedValuesWithUnitsAndBareNumbersInTheShownUnit)
{
    struct Case
    {
        const char* knob;
        const char* text;
        double current;    // the knob's value while the text is typed
        double expected;
        // Zero where out-of-range input is clamped and must land exactly on an end of the range.
        double tolerance;
    };

    // A written unit wins over the shown one. Decay takes off its 0.3 s offset first: "500" at 0.0
    // means 500 ms, so (0.5 - 0.3) / 14.7. A ratio is the number after the colon, so "2:3" reads
    // as 3.
    const Case cases[] {
        { "low cut", "2k", 200.0, 2000.0, 1.0e-9 },
        { "low cut", "2 kHz", 200.0, 2000.0, 1.0e-9 },
        { "low cut", "2000hz", 200.0, 2000.0, 1.0e-9 },
        { "low cut", "  440  ", 200.0, 440.0, 1.0e-9 },
        { "high cut", "1.5 KHZ", 2000.0, 1500.0, 1.0e-9 },
        { "ring mod", "0.5k", 440.0, 500.0, 1.0e-9 },

        // The delay knob at 0.3 shows "888 ms", so a bare number is milliseconds.
        { "delay", "500", 0.3, 500.0 / fullDelayMs2048, 1.0e-9 },
        { "delay", "20", 0.3, 20.0 / fullDelayMs2048, 1.0e-9 },
        { "delay", "1.5s", 0.3, 1500.0 / fullDelayMs2048, 1.0e-9 },
        { "delay", "30 ms", 0.3, 30.0 / fullDelayMs2048, 1.0e-9 },
        { "delay", "0.03 s", 0.3, 30.0 / fullDelayMs2048, 1.0e-9 },
        { "delay", "99 s", 0.3, 1.0, 0.0 },
        { "delay", "-5 ms", 0.3, 0.0, 0.0 },
        // At 0.9 it shows "2.66 s": a bare number is seconds.
        { "delay", "2", 0.9, 2000.0 / fullDelayMs2048, 1.0e-9 },
        { "delay", "800 ms", 0.9, 800.0 / fullDelayMs2048, 1.0e-9 },

        // The whole pre-delay lies below 93 ms: "30" is 30 ms, not its maximum.
        { "pre-delay", "30", 0.0, 30.0 / fullPreDelayMs2048, 1.0e-9 },
        { "pre-delay", "0.03 s", 0.5, 30.0 / fullPreDelayMs2048, 1.0e-9 },

        { "decay", "1 s", 0.0, 0.7 / 14.7, 1.0e-9 },
        { "decay", "20 s", 0.0, 1.0, 0.0 },
        { "decay", "500", 0.0, 0.2 / 14.7, 1.0e-9 },       // shows "300 ms": milliseconds
        { "decay", "2", 0.5, 1.7 / 14.7, 1.0e-9 },         // shows "7.65 s": seconds
        { "decay", "100 ms", 0.5, 0.0, 0.0 },

        { "ratio", "1:8", 4.0, 8.0, 1.0e-9 },
        { "ratio", "8", 4.0, 8.0, 1.0e-9 },
        { "ratio", " 2:3 ", 4.0, 3.0, 1.0e-9 },
        { "ratio", "1:2.5", 4.0, 2.5, 1.0e-9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.knob) + " \"" + c.text + "\"");
        const auto value = knobNamed (c.knob).parse (c.text, c.current);
        // Stops before the next line dereferences an empty optional, which would be undefined
        // behaviour. It ends the whole test, so later cases do not run.
        ASSERT_TRUE (value.has_value());
        EXPECT_NEAR (*value, c.expected, c.tolerance);
    }

    // Before the first prepare the delay texts are plain numbers and read back as such.
    EXPECT_EQ (parseDelayTime ("0.42", 0.3, notPrepared), 0.42);
    EXPECT_EQ (parsePreDelay ("0.42", 0.3, notPrepared), 0.42);
}

TEST (ValueFormatting, TextWithoutANumberReadsAsNothing)
{
    // The C library's strtod accepts "inf" and "nan" as numbers, but here they must be refused.
    // "x12" shows that digits behind a leading letter are not searched for.
    const char* texts[] { "", "   ", "abc", "ms", "s", "k", "kHz", "-", ".", "+ms", "inf", "nan", "x12" };

    for (const auto& knob : knobs)
    {
        for (const auto* text : texts)
        {
            SCOPED_TRACE (std::string (knob.name) + " \"" + text + "\"");
            EXPECT_FALSE (knob.parse (text, 0.5).has_value());
        }
    }

    EXPECT_FALSE (parseRatio ("1:").has_value());

    // A stray letter after a number leaves the number.
    EXPECT_EQ (readNumber ("2e"), 2.0);
    EXPECT_EQ (readNumber ("2e-3"), 0.002);
    EXPECT_EQ (readNumber ("-.5 dB"), -0.5);
    // Too large for a double, so it counts as no number and not as infinity.
    EXPECT_FALSE (readNumber ("1e999").has_value());
}

TEST (ValueFormatting, TextToValueToTextComesBackTheSame)
{
    struct Case
    {
        const char* knob;
        std::vector<double> values;
    };

    const Case cases[] {
        { "low cut", { 20.0, 200.0, 999.0, 1000.0, 1234.0 } },
        { "high cut", { 500.0, 999.0, 2000.0, 12345.0, 20000.0 } },
        { "ring mod", { 20.0, 440.0, 1000.0, 5000.0 } },
        { "delay", { 0.0, 0.01, 0.1, 0.3, 0.5, 1.0 } },
        { "pre-delay", { 0.0, 0.1, 0.5, 1.0 } },
        { "decay", { 0.0, 0.04, 0.05, 0.5, 1.0 } },
        { "ratio", { 1.0, 3.96, 4.5, 20.0 } },
    };

    for (const auto& c : cases)
    {
        const auto& knob = knobNamed (c.knob);

        for (const auto value : c.values)
        {
            SCOPED_TRACE (std::string (c.knob) + " " + std::to_string (value));
            const auto text = knob.format (value);
            const auto readBack = knob.parse (text, value);
            ASSERT_TRUE (readBack.has_value()) << text;
            // Texts are compared, not values, because formatting rounds: 12345 shows as "12.3 kHz"
            // and reads back as 12300, which gives the same text again.
            EXPECT_EQ (knob.format (*readBack), text);
        }
    }
}

TEST (ValueFormatting, IgnoresAProcessLocaleWithADecimalComma)
{
    ScopedProcessLocale german ("de_DE.UTF-8");

    if (! german.active)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps.sh generates it)";

    // The locale is in force: the C library writes a comma now.
    ASSERT_EQ (juce::String::formatted ("%.1f", 12.5), "12,5");

    EXPECT_EQ (formatMilliseconds (12.5), "12.5 ms");
    EXPECT_EQ (formatDelayTime (0.01, frame1024At48k), "13.6 ms");
    EXPECT_EQ (formatCutoffLow (1500.0), "1.50 kHz");
    EXPECT_EQ (formatCutoffHigh (12345.0), "12.3 kHz");
    EXPECT_EQ (formatReverbDecay (0.5), "7.65 s");
    EXPECT_EQ (formatRatio (4.5), "1:4.5");

    EXPECT_EQ (readNumber ("12.5"), 12.5);
    // The argument is the unit for a bare number. The written "ms" overrides it, so 12.5 is not
    // multiplied by 1000.
    EXPECT_EQ (parseMilliseconds ("12.5 ms", TimeUnit::seconds), 12.5);
    EXPECT_EQ (parseFrequencyText ("1.5 kHz"), 1500.0);
    EXPECT_EQ (parseRatio ("1:2.5"), 2.5);
}
