/*
 * Paints the editor in two layers. paint keeps the output of paintBackground in an image and
 * redraws it only when the display scale, the page or the set of switched-on modules changes;
 * paintLiveParts then adds the meters, the tempo lamp and the output glow on each call. Both
 * layers read currentPage and modulePanels, which page selection and layout must have set, and the
 * live values come from atomics in the processor.
 */
#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "EffectSection.h"
#include "ThemePalette.h"

#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

#include <cmath>

namespace
{
// Background painting (ARGB).
const juce::Colour windowTop { 0xFF11111F };
const juce::Colour windowBottom { 0xFF0A0A14 };
const juce::Colour headerBand { 0xFF080814 };
const juce::Colour footerBand { 0xFF0A0A16 };
const juce::Colour cardTop { 0xFF181830 };
const juce::Colour cardBottom { 0xFF10101F };

const juce::Rectangle<int> focusPanelBounds { 10, 346, 1130, 242 };
const juce::Rectangle<int> headerBounds { 0, 0, OrvaneEditor::canvasWidth, 36 };
const juce::Rectangle<int> footerBounds { 0, 594, OrvaneEditor::canvasWidth, 126 };

// These are positions in effectTabs and must follow any change to its order.
constexpr int gatePage = 10;
constexpr int compressPage = 11;
constexpr int delayPage = 8;
constexpr int matrixPage = 21;
// The floor limits the lamp's period to 60000 / 20 = 3000 ms and keeps a host tempo of 0 from
// dividing by zero.
constexpr double slowestLampBpm = 20.0;

juce::String majorVersionLabel()
{
    return "v" + juce::String (JucePlugin_VersionString).upToFirstOccurrenceOf (".", false, false);
}
} // namespace

//==============================================================================
void OrvaneEditor::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto modules = modulesSwitchedOn();

    // What paintBackground draws may depend only on these values. Anything else it read would stay
    // stale on screen until one of them changed.
    if (backgroundCache.isNull() || ! juce::approximatelyEqual (scale, backgroundCacheScale)
        || backgroundCachePage != currentPage || backgroundCacheModules != modules)
    {
        // Sized in physical pixels so that text and lines stay sharp on a scaled display. The
        // false leaves the pixels uncleared, which works because paintBackground first fills the
        // whole canvas with opaque colour.
        backgroundCache = juce::Image (juce::Image::RGB, juce::roundToInt ((float) canvasWidth * scale),
                                       juce::roundToInt ((float) canvasHeight * scale), false);
        juce::Graphics cacheGraphics (backgroundCache);
        cacheGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintBackground (cacheGraphics);

        backgroundCacheScale = scale;
        backgroundCachePage = currentPage;
        backgroundCacheModules = modules;
    }

    // At the scale it was drawn for, the copy is a plain blit.
    g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / scale));
    paintLiveParts (g);
}

void OrvaneEditor::paintLiveParts (juce::Graphics& g)
{
    const auto page = juce::jlimit (0, numPages - 1, currentPage);

    if (page < numEffectPages)
    {
        const auto& section = findEffectSection (page);

        for (int module = section.firstPage; module <= section.lastPage; ++module)
        {
            const auto r = modulePanels[(size_t) module].toFloat();

            // A module that is off shows neither meter nor lamp. The clip test spares the work
            // when the repaint does not touch this card.
            if (r.isEmpty() || ! isModuleOn (module) || ! g.clipRegionIntersects (r.getSmallestIntegerContainer()))
                continue;

            if (module == gatePage || module == compressPage)
            {
                const auto& reduction = module == gatePage ? audioProcessor->spectralGate.gainReduction
                                                           : audioProcessor->spectralCompress.gainReduction;
                const auto v = juce::jlimit (0.0f, 1.0f, reduction.load (std::memory_order_relaxed));
                const juce::Rectangle<float> meter { r.getRight() - 48.0f, r.getY() + 11.0f, 38.0f, 4.0f };

                g.setColour (paletteOutline);
                g.fillRoundedRectangle (meter, 2.0f);

                if (v > 0.01f)
                {
                    g.setColour (paletteGroupDynamics.withAlpha (0.9f));
                    // A reduction of 0.5 fills 19 of the 38 pixels. Small values are raised to 2
                    // pixels so the bar stays visible, and at 0.01 or less only the empty track
                    // shows.
                    g.fillRoundedRectangle (meter.withWidth (juce::jmax (v * 38.0f, 2.0f)), 2.0f);
                }
            }
            else if (module == delayPage)
            {
                // Flashes once per beat of the host tempo, on the wall clock.
                const auto bpm = juce::jmax (audioProcessor->hostBpm.load (std::memory_order_relaxed), slowestLampBpm);
                // At 120 BPM the period is 500 ms, and phase runs from 0 up to 1 within it.
                const auto periodMs = 60000.0 / bpm;
                const auto phase = (float) (std::fmod (juce::Time::getMillisecondCounterHiRes(), periodMs) / periodMs);
                // Starts each beat at 0.85, has dropped to about 0.27 by mid-beat and ends near
                // 0.15, so the lamp dims but does not go out.
                const auto lampAlpha = std::pow (1.0f - phase, 2.5f) * 0.7f + 0.15f;

                g.setColour (paletteGroupDelay.withAlpha (lampAlpha));
                g.fillEllipse (r.getRight() - 20.0f, r.getY() + 9.0f, 8.0f, 8.0f);
            }
        }
    }

    // The output glow: three rounded outlines around the spectrogram's frame. Stroking a
    // path rasterises the clip's whole bounding box, which for this ring is the whole
    // spectrogram, 30 times a second; so the straight runs are filled as thin rectangles
    // and only the four corners are stroked, each within its own small square.
    const auto level = juce::jmin (audioProcessor->outputPeak.load (std::memory_order_relaxed), 1.0f);

    if (level <= 0.02f)
        return;

    // At full level the base is 0.11 and the rings get 0.11, 0.055 and about 0.037, fading
    // outwards. The cut-off above leaves silence without a glow.
    const auto base = level * 0.09f + 0.02f;
    constexpr float strokeWidth = 1.5f;
    // Must match the spectrogram outline drawn in paintBackground, or the glow comes away from it.
    const juce::Rectangle<float> frame { 9.5f, 41.5f, 1131.0f, 229.0f };

    for (int i = 1; i <= 3; ++i)
    {
        const auto grow = (float) i;
        const auto outline = frame.expanded (grow);
        const auto radius = 3.0f + grow;
        const auto half = strokeWidth * 0.5f;

        g.setColour (paletteAccent.withAlpha (base / grow));

        // Straight runs and corners meet on whole pixels, so no pixel is drawn twice.
        const auto left = (float) std::ceil (outline.getX() + radius);
        // For the first ring, x runs from 8.5 to 1141.5 with radius 4: left is 12.5 rounded up to
        // 13, right is 1137.5 rounded down to 1137. Rounding inwards gives the corner squares the
        // whole of each arc.
        const auto right = (float) std::floor (outline.getRight() - radius);
        const auto top = (float) std::ceil (outline.getY() + radius);
        const auto bottom = (float) std::floor (outline.getBottom() - radius);

        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, outline.getY() - half, right, outline.getY() + half));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, outline.getBottom() - half, right, outline.getBottom() + half));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (outline.getX() - half, top, outline.getX() + half, bottom));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (outline.getRight() - half, top, outline.getRight() + half, bottom));

        // Going out by the full stroke width, twice what the stroke covers outside its line,
        // leaves room for the soft edge. The first ring's top left square is x 7 to 13, y 39 to
        // 45.
        const auto outerLeft = (int) std::floor (outline.getX() - strokeWidth);
        const auto outerTop = (int) std::floor (outline.getY() - strokeWidth);
        const auto outerRight = (int) std::ceil (outline.getRight() + strokeWidth);
        const auto outerBottom = (int) std::ceil (outline.getBottom() + strokeWidth);
        const juce::Rectangle<int> corners[] {
            juce::Rectangle<int>::leftTopRightBottom (outerLeft, outerTop, (int) left, (int) top),
            juce::Rectangle<int>::leftTopRightBottom ((int) right, outerTop, outerRight, (int) top),
            juce::Rectangle<int>::leftTopRightBottom (outerLeft, (int) bottom, (int) left, outerBottom),
            juce::Rectangle<int>::leftTopRightBottom ((int) right, (int) bottom, outerRight, outerBottom)
        };

        // Each corner's arc is that of a small rounded rectangle in the same corner, which
        // strokes and rasterises in a fraction of the time the whole outline would take.
        const auto side = 2.0f * radius + 2.0f;
        const juce::Rectangle<float> cornerOutlines[] {
            { outline.getX(), outline.getY(), side, side },
            { outline.getRight() - side, outline.getY(), side, side },
            { outline.getX(), outline.getBottom() - side, side, side },
            { outline.getRight() - side, outline.getBottom() - side, side, side }
        };

        for (size_t corner = 0; corner < std::size (corners); ++corner)
        {
            if (! g.clipRegionIntersects (corners[corner]))
                continue;

            // Restores the clip after each corner. Without it the next square would be intersected
            // with this one and nothing would be drawn.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (corners[corner]);
            g.drawRoundedRectangle (cornerOutlines[corner], radius, strokeWidth);
        }
    }
}

// Bit n stands for module n, so modules 0 and 8 alone give 1 + 256 = 257. The mask covers modules
// outside the visible section too, so switching one of those also rebuilds the background.
juce::uint32 OrvaneEditor::modulesSwitchedOn() const
{
    juce::uint32 modules = 0;

    for (int module = 0; module < numEffectPages; ++module)
        if (isModuleOn (module))
            modules |= 1u << module;

    return modules;
}

void OrvaneEditor::paintBackground (juce::Graphics& g)
{
    const auto width = (float) canvasWidth;

    g.setGradientFill (juce::ColourGradient::vertical (windowTop, 0.0f, windowBottom, (float) canvasHeight));
    g.fillAll();

    g.setColour (headerBand);
    g.fillRect (headerBounds);
    g.setColour (paletteAccentDim.withAlpha (0.35f));
    g.drawHorizontalLine (36, 0.0f, width);

    g.setColour (footerBand);
    g.fillRect (footerBounds);
    g.setColour (paletteOutline.withAlpha (0.5f));
    g.drawHorizontalLine (594, 0.0f, width);

    g.setColour (paletteOutline.withAlpha (0.45f));
    g.drawVerticalLine (345, 604.0f, 700.0f);
    g.drawVerticalLine (668, 604.0f, 700.0f);

    g.setColour (paletteText);
    g.setFont (EditorFonts::title (25.0f));
    g.drawText ("Brindle", juce::Rectangle<int> (12, 2, 150, 28), juce::Justification::centredLeft, true);

    // The gradient ends at x 108, where the 95-pixel underline that starts at 13 ends, so it fades
    // out fully.
    g.setGradientFill (juce::ColourGradient::horizontal (paletteAccent, 13.0f, paletteGroupCapture.withAlpha (0.0f), 108.0f));
    g.fillRect (13, 30, 95, 2);

    g.setColour (paletteTextDim.withAlpha (0.4f));
    g.setFont (EditorFonts::plain (9.0f));
    g.drawText (majorVersionLabel(), juce::Rectangle<int> (152, 12, 30, 14), juce::Justification::centredLeft, true);

    g.setColour (paletteOutline.withAlpha (0.8f));
    g.drawRoundedRectangle (9.5f, 41.5f, 1131.0f, 229.0f, 3.0f, 1.0f);

    const auto page = juce::jlimit (0, numPages - 1, currentPage);

    if (page < numEffectPages)
    {
        const auto& section = findEffectSection (page);
        auto active = false;

        // One module switched on is enough to light the section's panel, so the search stops at
        // the first.
        for (int m = section.firstPage; m <= section.lastPage && ! active; ++m)
            active = isModuleOn (m);

        paintPagePanel (g, focusPanelBounds, section.title, active, juce::Colour (section.colour));

        for (int m = section.firstPage; m <= section.lastPage; ++m)
            paintModuleCard (g, m);
    }
    else
    {
        // Modulation pages have no enable parameter, so their panel is drawn in the inactive
        // style.
        const auto& tab = effectTabs[(size_t) page];
        paintPagePanel (g, focusPanelBounds, tab.label, false, tab.colour);
    }

    if (currentPage == matrixPage)
    {
        g.setColour (paletteTextDim);
        g.setFont (EditorFonts::plain (12.0f));

        for (int row = 0; row < 4; ++row)
            g.drawText (juce::String (row + 1) + ":", juce::Rectangle<int> (14, 413 + 32 * row, 20, 24),
                        juce::Justification::centredRight, true);
    }
}

void OrvaneEditor::paintPagePanel (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title,
                                   bool active, juce::Colour colour)
{
    const auto area = bounds.toFloat();

    g.setColour (palettePanel);
    g.fillRoundedRectangle (area, 5.0f);

    if (active)
    {
        g.setColour (colour.withAlpha (0.3f));
        g.drawRoundedRectangle (area.reduced (0.5f), 5.0f, 1.5f);
    }

    // The strip is filled 2 pixels taller than the title's text area, 20 against 18, and a panel
    // lower than 18 pixels shrinks the strip with it.
    const auto stripHeight = juce::jmin (bounds.getHeight(), 18);
    g.setColour (active ? colour.withAlpha (0.15f) : paletteOutline.withAlpha (0.35f));
    g.fillRoundedRectangle (area.withHeight ((float) stripHeight + 2.0f), 5.0f);

    g.setColour (active ? colour : paletteTextDim);
    g.setFont (EditorFonts::plain (11.0f));
    g.drawText (title, juce::Rectangle<int> (bounds.getX() + 18, bounds.getY(), juce::jmax (bounds.getWidth() - 18, 0), stripHeight),
                juce::Justification::centredLeft, true);
}

void OrvaneEditor::paintModuleCard (juce::Graphics& g, int module)
{
    const auto r = modulePanels[(size_t) module].toFloat();

    // Modules that layoutEffectSection has not placed have an empty rectangle and get no card.
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    const auto& tab = effectTabs[(size_t) module];
    const auto on = isModuleOn (module);
    const auto alpha = on ? 1.0f : 0.55f;

    g.setGradientFill (juce::ColourGradient::vertical (cardTop.withAlpha (alpha), r.getY(), cardBottom.withAlpha (alpha), r.getBottom()));
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (on ? tab.colour.withAlpha (0.28f) : paletteOutline.withAlpha (0.7f));
    g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 1.0f);
}

// The switch is stored as a float, so above 0.5 counts as on. An ID that matches no parameter
// gives null and reads as off. The index is not checked and must lie within effectTabs.
bool OrvaneEditor::isModuleOn (int module) const
{
    const auto* value = audioProcessor->apvts.getRawParameterValue (effectTabs[(size_t) module].enableParamID);
    return value != nullptr && value->load (std::memory_order_relaxed) > 0.5f;
}

