#include "EditorTestSupport.h"

#include "editor/LFODisplay.h"
#include "editor/ThemePalette.h"

#include <cmath>
#include <cstdint>
#include <limits>

using testSupport::EditorFixture;

namespace
{
/** The random shapes' points: a fixed hash of an integer, -1..1. */
float hashOf (int n)
{
    uint32_t u = (uint32_t) n * 0x9E3779B1u;
    u = ((u >> 13) ^ u) * 0x85EBCA77u;
    return (float) ((u >> 16) ^ (u & 0xFFFFu)) / 32767.5f - 1.0f;
}

constexpr float pi = 3.14159265f;

/** The curve's height for a display of the given height: 0.42 of it above and below the centre. */
float curveY (float value, int height)
{
    const auto h = (float) (height - 2);
    return 1.0f + h * 0.5f - value * h * 0.42f;
}

/** The row of column `x` whose colour is closest to the curve's. */
int curveRowAt (const juce::Image& image, int x, juce::Colour curveColour)
{
    int bestRow = -1;
    int bestDistance = 1000;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto distance = testSupport::colourDistance (image.getPixelAt (x, y), curveColour);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestRow = y;
        }
    }

    return bestRow;
}
} // namespace

TEST (LFODisplay, ShapesFollowTheirFormulas)
{
    struct Case
    {
        const char* name;
        unsigned int shape;
        float x;
        float expected;
    };

    const auto k = [] (float p) { return (int) (p * 6.0f); };

    const Case cases[] {
        { "sine peak", 0, 0.25f, 1.0f },
        { "sine trough", 0, 0.75f, -1.0f },
        { "triangle start", 1, 0.0f, 1.0f },
        { "triangle middle", 1, 0.5f, -1.0f },
        { "triangle quarter", 1, 0.25f, 0.0f },
        { "saw, only the fraction counts", 2, 1.25f, -0.5f },
        { "saw, negative position", 2, -0.25f, 0.5f },
        { "square first half", 3, 0.49f, 1.0f },
        { "square at the half", 3, 0.5f, -1.0f },
        { "random between its points", 4, 0.3f, hashOf (k (0.3f)) + (hashOf (k (0.3f) + 1) - hashOf (k (0.3f))) * (0.3f * 6.0f - (float) k (0.3f)) },
        { "random at a point", 4, 0.5f, hashOf (3) },
        { "sample and hold", 5, 0.7f, hashOf (4) },
        { "sample and hold, same sixth", 5, 0.8f, hashOf (4) },
        { "ramp down", 6, 0.25f, 0.5f },
        { "exponential decay start", 7, 0.0f, 1.0f },
        { "exponential decay", 7, 0.5f, 2.0f * std::exp (-2.5f) - 1.0f },
        { "drift start", 8, 0.0f, hashOf (10) },
        { "drift just before its second point", 8, 0.3333f, hashOf (11) },
        { "drift mid segment", 8, 0.5f, hashOf (11) + (hashOf (12) - hashOf (11)) * (0.5f - 0.5f * std::cos (0.5f * pi)) },
        { "no such shape", 9, 0.3f, 0.0f },
        { "a shape far out of range", 0xFFFFFFFFu, 0.3f, 0.0f },
        { "not a number", 0, std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "infinite position", 2, std::numeric_limits<float>::infinity(), 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (evaluateLfoShape (c.shape, c.x), c.expected, 1.0e-3f);
    }

    // Every value of every shape stays within -1..1.
    for (unsigned int shape = 0; shape <= 8; ++shape)
        for (int i = 0; i <= 600; ++i)
            EXPECT_LE (std::abs (evaluateLfoShape (shape, (float) i / 600.0f)), 1.0f + 1.0e-6f) << "shape " << shape;
}

TEST (LFODisplay, DrawsEachShapeWhereItsFormulaPutsIt)
{
    constexpr int width = 340;
    constexpr int height = 174;

    LFODisplay display;
    display.setBounds (0, 0, width, height);
    display.phase = 0.999f;   // the marker sits at the far right, out of the way

    // Positions away from each shape's jumps, where the stroke is a thin line.
    const float positions[] { 0.13f, 0.37f, 0.58f, 0.91f };

    for (int shape = 0; shape <= 8; ++shape)
    {
        SCOPED_TRACE (shape);
        display.shape = shape;
        const auto image = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);

        for (const auto t : positions)
        {
            SCOPED_TRACE (t);
            const auto x = (int) std::round (1.0f + t * (float) (width - 2));
            const auto expectedY = curveY (evaluateLfoShape ((unsigned int) shape, t), height);
            EXPECT_NEAR ((float) curveRowAt (image, x, paletteAccent), expectedY, 2.0f);
        }
    }
}

TEST (LFODisplay, MarkerSitsOnTheCurveAtThePhaseAndANonFinitePhaseDrawsNone)
{
    constexpr int width = 200;
    constexpr int height = 100;

    LFODisplay display;
    display.setBounds (0, 0, width, height);
    display.shape = 0;

    const auto markerColour = testSupport::over (paletteAccent.brighter (0.4f), paletteAccent.withAlpha (0.25f));

    display.phase = 0.25f;
    const auto withMarker = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
    const juce::Point<int> marker { (int) (1.0f + 0.25f * (float) (width - 2)), (int) curveY (1.0f, height) };
    EXPECT_TRUE (testSupport::colourNear (withMarker.getPixelAt (marker.x, marker.y), markerColour, 24));

    for (const auto phase : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        display.phase = phase;
        const auto image = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (testSupport::countPixelsNear (image, image.getBounds(), markerColour, 24), 0);
    }

    // A display too small to hold anything still paints, and a narrow one draws its curve end to end.
    display.setBounds (0, 0, 2, 2);
    EXPECT_TRUE (display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f).isValid());

    display.setBounds (0, 0, 20, 60);
    display.shape = 2;
    display.phase = std::numeric_limits<float>::quiet_NaN();
    const auto narrow = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
    for (const auto x : { 2, 10, 17 })
    {
        const auto t = ((float) x + 0.5f - 1.0f) / 18.0f;
        EXPECT_NEAR ((float) curveRowAt (narrow, x, paletteAccent), curveY (2.0f * t - 1.0f, 60), 1.5f) << "column " << x;
    }
}

//==============================================================================
TEST (LFODisplay, ChipIconsShowTheShapeTheLfoPhaseAndThePublishedEnvelopeLevel)
{
    EditorFixture f;
    auto& processor = f.processor;

    // The icon area of a chip: x 7, y 6, 24 wide, chip height - 12 tall (26 - 12 = 14).
    const auto chipArea = [&] (juce::Component& chip) { return chip.getBounds().withTrimmedLeft (7).withWidth (24).withTrimmedTop (6).withHeight (14); };
    const auto bar = paletteGroupTexture;

    struct EnvelopeCase
    {
        const char* name;
        float published;        // the envelope source value the audio thread published
        int expectedBarPixels;  // bar colour pixels along the middle row of the icon
    };

    const EnvelopeCase envelopeCases[] {
        { "silence keeps a stub", 0.0f, 2 },
        { "half level", 0.5f, 12 },
        { "full level", 1.0f, 24 },
        { "above full is full", 3.0f, 24 },
        { "not a number draws no bar", std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    // The follower's own state says full level throughout: only the published value counts.
    processor.envelope.level.store (1.0f);

    for (const auto& c : envelopeCases)
    {
        SCOPED_TRACE (c.name);
        processor.modSourceValues[modSourceEnvelope].store (c.published);
        const auto image = f.snapshot();
        const auto area = chipArea (f.editor.envChip);
        const auto row = area.getCentreY();
        EXPECT_NEAR (testSupport::countPixelsNear (image, { area.getX(), row, area.getWidth(), 1 }, bar, 40), c.expectedBarPixels, 1);
    }

    // The LFO chips draw the shape of their parameter, not of their page's display, with a dot at the LFO's phase.
    testSupport::setParameter (processor.apvts, "lfo1Shape", 3.0f);   // square: high first half, low second
    testSupport::setParameter (processor.apvts, "lfo2Shape", 6.0f);   // ramp down
    processor.lfo1DisplayPhase.store (0.25f);
    processor.lfo2DisplayPhase.store (std::numeric_limits<float>::quiet_NaN());
    f.editor.lfo1Display.shape = 0;

    const auto image = f.snapshot();
    const auto lfo1 = chipArea (f.editor.lfo1Chip);
    const auto lfo2 = chipArea (f.editor.lfo2Chip);
    const auto inked = [&] (int x, int y) { return testSupport::colourDistance (image.getPixelAt (x, y), juce::Colour (0xFF141426)) > 16; };

    // Square: the trace runs along the top edge for the first half and along the bottom for the second.
    EXPECT_TRUE (inked (lfo1.getX() + 4, lfo1.getY()));
    EXPECT_FALSE (inked (lfo1.getX() + 4, lfo1.getBottom() - 1));
    EXPECT_TRUE (inked (lfo1.getX() + 18, lfo1.getBottom() - 1) || inked (lfo1.getX() + 18, lfo1.getBottom()));
    EXPECT_FALSE (inked (lfo1.getX() + 18, lfo1.getY() + 1));

    // The dot, in full colour, at a quarter of the width on the top edge.
    EXPECT_GT (testSupport::countPixelsNear (image, juce::Rectangle<int> (3, 3).withCentre ({ lfo1.getX() + 6, lfo1.getY() }), bar, 30), 0);

    // With no usable phase the LFO 2 chip shows its trace and no dot.
    EXPECT_EQ (testSupport::countPixelsNear (image, lfo2, bar, 20), 0);
    EXPECT_GT (testSupport::countDetailPixels (image, lfo2), 10);
}
