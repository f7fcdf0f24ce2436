/*
 * Turns an LFO shape number and a position into a value and draws one cycle of it with a marker.
 * The curve and the marker both take their height from evaluateLfoShape, so the dot follows the
 * line. The path is rebuilt only when the shape or bounds differ from those it was built for,
 * while the marker is placed afresh from phase on every paint that finds it finite.
 */
#include "LFODisplay.h"

#include "ThemePalette.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;
constexpr int randomPointsPerCycle = 6;   // the random shape: six points joined by lines
constexpr int driftPointsPerCycle = 3;    // the drift shape: three points joined by cosine segments
constexpr int driftHashOffset = 10;       // drift points use their own stretch of the hash
constexpr float curveHeightFraction = 0.42f;   // peaks reach 0.42 of the height above and below centre
constexpr int minimumCurveSegments = 32;

/** A fixed pseudo-random value in -1..1 for an integer. */
float hashValue (int n) noexcept
{
    // Unsigned arithmetic wraps, so the products are well defined. Folding the two halves gives
    // 0..65535, which maps to -1..1; n = 0 stays 0 throughout and yields -1.
    auto u = (uint32_t) n * 0x9E3779B1u;
    u = ((u >> 13) ^ u) * 0x85EBCA77u;
    return (float) ((u >> 16) ^ (u & 0xFFFFu)) / 32767.5f - 1.0f;
}
} // namespace

float evaluateLfoShape (unsigned int shape, float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    auto p = x - std::floor (x);

    if (p >= 1.0f)   // a tiny negative x rounds up to a whole cycle
        p = 0.0f;

    // With p below 1, k stays in 0..5 and j in 0..2. At x = 1.25, p is 0.25 and k is 1, and shape
    // 4 lies halfway between hashValue (1) and hashValue (2).
    const auto k = (int) (p * (float) randomPointsPerCycle);
    const auto j = (int) (p * (float) driftPointsPerCycle);

    switch (shape)
    {
        case 0: return std::sin (p * twoPi);
        // Starts at the top: 1 at p = 0, 0 at 0.25, -1 at 0.5.
        case 1: return std::abs (p - 0.5f) * 4.0f - 1.0f;
        case 2: return 2.0f * p - 1.0f;
        case 3: return p < 0.5f ? 1.0f : -1.0f;
        case 4: return hashValue (k) + (hashValue (k + 1) - hashValue (k)) * (p * (float) randomPointsPerCycle - (float) k);
        case 5: return hashValue (k);
        case 6: return 1.0f - 2.0f * p;
        case 7: return 2.0f * std::exp (-5.0f * p) - 1.0f;
        case 8:
        {
            const auto from = hashValue (j + driftHashOffset);
            const auto to = hashValue (j + driftHashOffset + 1);
            // The cosine weight runs from 0 to 1 with no slope at either end, so segments meet
            // without a corner.
            return from + (to - from) * (0.5f - 0.5f * std::cos ((p * (float) driftPointsPerCycle - (float) j) * pi));
        }
        default: return 0.0f;
    }
}

void LFODisplay::paint (juce::Graphics& g)
{
    const auto x0 = 1.0f;
    const auto y0 = 1.0f;
    const auto w = (float) juce::jmax (0, getWidth() - 2);
    const auto h = (float) juce::jmax (0, getHeight() - 2);
    const auto cy = y0 + h * 0.5f;
    const juce::Rectangle<float> area { x0, y0, w, h };

    g.setColour (paletteBackground.brighter (0.05f));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (paletteOutline);
    g.drawRoundedRectangle (area, 3.0f, 1.0f);

    g.setColour (paletteOutline.brighter (0.2f));
    g.drawHorizontalLine ((int) cy, x0 + 2.0f, x0 + w - 2.0f);

    if (curveShape != shape || curveBounds != getLocalBounds())
    {
        curveShape = shape;
        curveBounds = getLocalBounds();
        curve.clear();

        // About one segment per pixel, but at least 32, so a narrow display keeps its shape and n
        // is never 0.
        const auto n = juce::jmax (minimumCurveSegments, (int) w);

        for (int i = 0; i <= n; ++i)
        {
            const auto t = (float) i / (float) n;
            // y grows downwards, hence the minus. The last point, t = 1, wraps to the cycle's
            // start, so shape 2 drops from near 1 to -1 in its final segment.
            const juce::Point<float> point { x0 + t * w, cy - evaluateLfoShape ((unsigned int) shape, t) * h * curveHeightFraction };

            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
    }

    g.setColour (paletteAccent);
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    // A phase that is not a number has no place on the curve.
    if (! std::isfinite (phase))
        return;

    // Only the shape's value wraps; mx needs phase within 0..1 to stay on the picture.
    const auto mx = x0 + phase * w;
    const auto my = cy - evaluateLfoShape ((unsigned int) shape, phase) * h * curveHeightFraction;

    g.setColour (paletteAccent.brighter (0.4f));
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ mx, my }));
    g.setColour (paletteAccent.withAlpha (0.25f));
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre ({ mx, my }));
}
