#include "SpectrogramComponent.h"

#include "EditorFonts.h"
#include "ThemePalette.h"

#include "engine/ParameterIds.h"

#include <cmath>

namespace
{
constexpr float lowestLogHz = 20.0f;     // bottom of the logarithmic axis
constexpr float lowestTopHz = 40.0f;     // the logarithmic axis reaches at least this high
constexpr int handleGrabPixels = 7;
constexpr float diffRangeDb = 40.0f;     // differences beyond this show at full colour
constexpr float profileSpan = 0.35f;     // share of the width the newest column's curve spans
constexpr float labelFontHeight = 10.0f;
constexpr int labelSpacingPixels = 14;   // a label needs this many rows above the one below
constexpr int labelTopMarginPixels = 14;
constexpr int labelBottomMarginPixels = 8;
constexpr int labelStripWidth = 36;      // tick and label box: x 0 to 36
constexpr float cutDashPixels = 5.0f;
constexpr float cutGapPixels = 4.0f;
constexpr int columnCycle = 1 << 20;
constexpr float rowLimit = 1.0e6f;     // column count wraps long before its pixel offset would overflow

struct AxisLabel
{
    float frequencyHz;
    const char* text;
};

const AxisLabel linearLabels[] { { 200.0f, "200" }, { 1000.0f, "1k" }, { 2000.0f, "2k" },
                                 { 5000.0f, "5k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" } };

const AxisLabel logLabels[] { { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" }, { 1000.0f, "1k" },
                              { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" } };

const juce::String waitingText { "waiting for audio - play something through Brindle" };

float levelDb (float magnitude, float scale)
{
    const auto x = magnitude * scale;
    return x > 1.0e-10f ? 20.0f * std::log10 (x) : SpectrogramComponent::floorDb;
}

float levelFraction (float level)
{
    return juce::jlimit (0.0f, 1.0f, (level - SpectrogramComponent::floorDb) / -SpectrogramComponent::floorDb);
}

juce::String cutValueText (float frequency)
{
    if (frequency >= 1000.0f)
        return juce::String (frequency / 1000.0f, 1) + " kHz";

    return juce::String ((int) frequency) + " Hz";
}
} // namespace

SpectrogramComponent::SpectrogramComponent (SpectralChain& chainToShow, juce::AudioProcessorValueTreeState& parameterTree)
    : chain (chainToShow),
      parameters (parameterTree)
{
    setOpaque (true);

    const auto attach = [this] (const char* parameterId, std::function<void (float)> onChange)
    {
        std::unique_ptr<juce::ParameterAttachment> attachment;

        if (auto* parameter = parameters.getParameter (parameterId))
        {
            attachment = std::make_unique<juce::ParameterAttachment> (*parameter, std::move (onChange));
            attachment->sendInitialUpdate();
        }

        return attachment;
    };

    lowCutAttachment = attach (paramIds::filterLowCut, [this] (float value) { lowCut = value; repaint(); });
    highCutAttachment = attach (paramIds::filterHighCut, [this] (float value) { highCut = value; repaint(); });
    enableAttachment = attach (paramIds::filterEnable, [this] (float value) { filterEnabled = value > 0.5f; repaint(); });

    // The controls sit on a picture that changes 30 times a second: keep theirs.
    viewBox.addItemList ({ "Output", "Input", "Diff" }, 1);
    viewBox.setSelectedItemIndex (0, juce::dontSendNotification);
    viewBox.onChange = [this]
    {
        chain.displayView = viewBox.getSelectedItemIndex();
        image = {};
    };
    viewBox.setBufferedToImage (true);
    addAndMakeVisible (viewBox);

    colourMapBox.addItemList ({ "Classic", "Magma", "Grayscale" }, 1);
    colourMapBox.setSelectedItemIndex (0, juce::dontSendNotification);
    colourMapBox.onChange = [this]
    {
        colourMap = colourMapBox.getSelectedItemIndex();
        image = {};
    };
    colourMapBox.setBufferedToImage (true);
    addAndMakeVisible (colourMapBox);

    scaleButton.setClickingTogglesState (true);
    scaleButton.onClick = [this]
    {
        logFrequency = scaleButton.getToggleState();
        scaleButton.setButtonText (logFrequency ? "Log" : "Lin");
        image = {};
        invalidateLabels();
    };
    scaleButton.setBufferedToImage (true);
    addAndMakeVisible (scaleButton);

    // A click on the picture is handled in mouseDown: JUCE would give its focus to the first
    // control inside (the view selector, which then shows a focus ring).
    setMouseClickGrabsKeyboardFocus (false);

    startTimerHz (timerHz);
}

SpectrogramComponent::~SpectrogramComponent()
{
    endDrag();
}

//==============================================================================
double SpectrogramComponent::currentSampleRate() const
{
    return chain.sampleRate.load (std::memory_order_relaxed);
}

juce::Colour SpectrogramComponent::dbToColour (float level) const
{
    const auto t = levelFraction (level);

    switch (colourMap)
    {
        case colourMapClassic:
            if (t < 0.25f)
                return juce::Colour::fromFloatRGBA (0.0f, 0.0f, 2.0f * t, 1.0f);

            if (t < 0.5f)
                return juce::Colour::fromFloatRGBA (0.0f, 4.0f * (t - 0.25f), 0.5f + 2.0f * (t - 0.25f), 1.0f);

            if (t < 0.75f)
                return juce::Colour::fromFloatRGBA (4.0f * (t - 0.5f), 1.0f, 1.0f - 4.0f * (t - 0.5f), 1.0f);

            return juce::Colour::fromFloatRGBA (1.0f, 1.0f, 4.0f * (t - 0.75f), 1.0f);

        case colourMapMagma:
        {
            static constexpr float stops[5][3] { { 0.0f, 0.0f, 0.02f }, { 0.23f, 0.06f, 0.4f }, { 0.59f, 0.17f, 0.45f },
                                                 { 0.93f, 0.47f, 0.3f }, { 0.99f, 0.99f, 0.71f } };
            const auto k = juce::jmin ((int) (4.0f * t), 3);
            const auto f = 4.0f * t - (float) k;
            const auto mix = [&] (int channel) { return stops[k][channel] + (stops[k + 1][channel] - stops[k][channel]) * f; };
            return juce::Colour::fromFloatRGBA (mix (0), mix (1), mix (2), 1.0f);
        }

        case colourMapGrayscale:
            return juce::Colour::fromFloatRGBA (t, t, t, 1.0f);

        default:
            return juce::Colours::black;
    }
}

juce::Colour SpectrogramComponent::diffToColour (float differenceDb)
{
    const auto e = juce::jlimit (-diffRangeDb, diffRangeDb, differenceDb) / diffRangeDb;

    if (e >= 0.0f)
        return juce::Colour::fromFloatRGBA (0.9f * e, 0.4f * e, 0.0f, 1.0f);

    return juce::Colour::fromFloatRGBA (0.0f, 0.3f * -e, 0.8f * -e, 1.0f);
}

int SpectrogramComponent::rowToBin (int row, int height, int numBins, float binHz, float nyquist) const
{
    const auto frac = (float) (height - row - 1) / (float) height;
    float v;

    if (logFrequency)
    {
        const auto lowLog = std::log (lowestLogHz);
        v = std::exp (lowLog + frac * (std::log (juce::jmax (lowestTopHz, nyquist)) - lowLog)) / binHz;
    }
    else
    {
        v = (float) numBins * frac;
    }

    return juce::jlimit (0, numBins - 1, (int) v);
}

int SpectrogramComponent::frequencyToY (float frequency, int height, float nyquist) const
{
    float p;

    if (logFrequency)
    {
        const auto lowLog = std::log (lowestLogHz);
        p = (std::log (juce::jmax (lowestLogHz, frequency)) - lowLog) / (std::log (juce::jmax (lowestTopHz, nyquist)) - lowLog) * (float) height;
    }
    else
    {
        p = frequency / nyquist * (float) height;
    }

    // Rows beyond the component stay beyond it; the limit only keeps the conversion defined.
    return height - (int) juce::jlimit (-rowLimit, rowLimit, p) - 1;
}

float SpectrogramComponent::yToFrequency (int y, int height, float nyquist) const
{
    const auto frac = juce::jlimit (0.0f, 1.0f, (float) (height - y - 1) / (float) juce::jmax (height, 1));

    if (logFrequency)
    {
        const auto lowLog = std::log (lowestLogHz);
        return std::exp (lowLog + frac * (std::log (juce::jmax (lowestTopHz, nyquist)) - lowLog));
    }

    return frac * nyquist;
}

int SpectrogramComponent::hitTestHandle (int y) const
{
    const auto sampleRate = currentSampleRate();

    // Without a sample rate the cut lines have no place on the axis.
    if (sampleRate <= 0.0)
        return 0;

    const auto nyquist = (float) (sampleRate * 0.5);
    const auto dl = std::abs (y - frequencyToY (lowCut, getHeight(), nyquist));
    const auto dh = std::abs (y - frequencyToY (highCut, getHeight(), nyquist));

    if (dl <= handleGrabPixels && dl <= dh)
        return 1;

    return dh <= handleGrabPixels ? 2 : 0;
}

juce::ParameterAttachment* SpectrogramComponent::attachmentFor (int handle) const
{
    return handle == 1 ? lowCutAttachment.get() : handle == 2 ? highCutAttachment.get() : nullptr;
}

//==============================================================================
void SpectrogramComponent::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto sampleRate = currentSampleRate();

    if (sampleRate != labelsSampleRate)
        repaint();

    // A view hidden with its window may never see the button's release.
    if (dragHandle != 0 && ! isShowing())
        endDrag();

    if (! chain.takeDisplaySpectra() || sampleRate <= 0.0)
    {
        const auto nowStale = now - lastDataMs > staleAfterMs;

        if (nowStale != stale)
        {
            stale = nowStale;
            repaint();
        }

        return;
    }

    lastDataMs = now;

    if (stale)
    {
        stale = false;
        repaint();
    }

    const auto w = getWidth();
    const auto h = getHeight();

    if (w <= 0 || h <= 0)
        return;

    // The picture has one pixel per screen pixel, so that painting it is a plain copy
    // however the window is zoomed: a column is `pictureScale` pixels wide, and the picture
    // scrolls by a whole number of pixels per tick that averages to that width.
    const auto pictureWidth = juce::jmax (1, juce::roundToInt ((float) w * pictureScale));
    const auto pictureHeight = juce::jmax (1, juce::roundToInt ((float) h * pictureScale));

    if (image.isValid() && pictureSize == getLocalBounds().getBottomRight()
        && (image.getWidth() != pictureWidth || image.getHeight() != pictureHeight))
    {
        // The zoom changed: the picture keeps its history at the new resolution.
        juce::Image unrolled (juce::Image::RGB, image.getWidth(), image.getHeight(), false);
        {
            juce::Graphics g (unrolled);
            g.drawImageAt (image, -oldestColumn, 0);
            g.drawImageAt (image, image.getWidth() - oldestColumn, 0);
        }
        image = unrolled.rescaled (pictureWidth, pictureHeight, juce::Graphics::lowResamplingQuality);
        oldestColumn = 0;
    }

    if (! image.isValid() || image.getWidth() != pictureWidth || image.getHeight() != pictureHeight)
    {
        pictureSize = getLocalBounds().getBottomRight();
        // Opaque and cleared to the background: painting needs no fill beneath it.
        image = juce::Image (juce::Image::RGB, pictureWidth, pictureHeight, false);
        image.clear (image.getBounds(), paletteBackground);
        columnsDrawn = 0;
        oldestColumn = 0;
    }

    const auto columnStart = juce::roundToInt ((float) columnsDrawn * pictureScale);
    const auto shift = juce::jlimit (1, pictureWidth, juce::roundToInt ((float) (columnsDrawn + 1) * pictureScale) - columnStart);
    columnsDrawn = (columnsDrawn + 1) % columnCycle;

    // The slot's own bin count, so the frame size always matches the spectrum taken.
    const auto numBins = chain.getDisplayNumBins();

    if (numBins < 2)
        return;

    const auto fftSize = (numBins - 1) * 2;
    const auto view = chain.displayView;
    const auto* out = chain.getOutputDisplaySpectrum();
    const auto* in = chain.getInputDisplaySpectrum();
    const auto rate = (float) sampleRate;
    const auto binHz = rate / (float) fftSize;
    const auto nyquist = rate * 0.5f;
    const auto scale = 2.0f / (float) fftSize;

    columnColours.resize ((size_t) h);

    // Where a row spans several bins it shows their peak: one bin picked per row would let
    // a steady tone between two picked bins all but vanish from the picture.
    auto rowPeak = [&] (const float* spectrum, int y)
    {
        const auto first = rowToBin (y, h, numBins, binHz, nyquist);
        const auto end = juce::jmax (first + 1, rowToBin (y - 1, h, numBins, binHz, nyquist));
        auto peak = spectrum[first];

        for (int bin = first + 1; bin < end; ++bin)
            peak = juce::jmax (peak, spectrum[bin]);

        return peak;
    };

    if (view != spectrogramDiff)
    {
        const auto* spectrum = view == spectrogramInput ? in : out;
        latestColumnDb.resize ((size_t) h);

        for (int y = 0; y < h; ++y)
        {
            const auto level = levelDb (rowPeak (spectrum, y), scale);
            columnColours[(size_t) y] = dbToColour (level);
            latestColumnDb[(size_t) y] = level;
        }
    }
    else
    {
        // Levels below the display's floor count as the floor: differences between two
        // inaudible residues are noise, not a change the effects made.
        for (int y = 0; y < h; ++y)
        {
            const auto outLevel = juce::jmax (floorDb, levelDb (rowPeak (out, y), scale));
            const auto inLevel = juce::jmax (floorDb, levelDb (rowPeak (in, y), scale));
            columnColours[(size_t) y] = diffToColour (outLevel - inLevel);
        }

        latestColumnDb.clear();
    }

    // The picture is a ring: the new column replaces the oldest one, and painting starts
    // from the column after it, so nothing is moved.
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int py = 0; py < pictureHeight; ++py)
    {
        const auto colour = columnColours[(size_t) juce::jmin (h - 1, (int) ((float) py / pictureScale))];

        for (int px = 0; px < shift; ++px)
            pixels.setPixelColour ((oldestColumn + px) % pictureWidth, py, colour);
    }

    oldestColumn = (oldestColumn + shift) % pictureWidth;

    rebuildProfile();
    repaint();
}

void SpectrogramComponent::rebuildProfile()
{
    profileLine.clear();
    profileFill.clear();

    const auto w = (float) getWidth();
    const auto h = getHeight();

    if ((int) latestColumnDb.size() != h || h <= 0)
        return;

    // The curve is a function of the row, so it is kept as one span per row: the line
    // joins each row's point to the previous row's, the fill runs from the point to the
    // right edge. Filling spans costs far less than stroking a path 30 times a second.
    const auto span = profileSpan * w;
    auto previous = w - levelFraction (latestColumnDb[0]) * span;

    for (int y = 0; y < h; ++y)
    {
        const auto x = w - levelFraction (latestColumnDb[(size_t) y]) * span;
        const auto left = juce::jmin (x, previous) - 0.5f;
        const auto right = juce::jmax (x, previous) + 0.5f;

        profileLine.addWithoutMerging ({ left, (float) y, right - left, 1.0f });
        profileFill.addWithoutMerging ({ x, (float) y, w - x, 1.0f });
        previous = x;
    }
}

//==============================================================================
void SpectrogramComponent::paint (juce::Graphics& g)
{
    // Everything here runs 30 times a second: the picture is copied, the curve and the
    // axis labels were prepared beforehand.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The next column follows the screen's resolution; until then the picture is drawn
    // scaled (a plain copy when it already matches).
    pictureScale = scale;

    if (image.isValid() && w > 0 && h > 0)
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        const auto toComponent = juce::AffineTransform::scale ((float) w / (float) image.getWidth(), (float) h / (float) image.getHeight());
        g.drawImageTransformed (image, juce::AffineTransform::translation ((float) -oldestColumn, 0.0f).followedBy (toComponent));

        if (oldestColumn > 0)
            g.drawImageTransformed (image, juce::AffineTransform::translation ((float) (image.getWidth() - oldestColumn), 0.0f).followedBy (toComponent));
    }
    else
    {
        g.fillAll (paletteBackground);
    }

    if (! profileFill.isEmpty() && (int) latestColumnDb.size() == getHeight())
    {
        g.setColour (paletteAccent.withAlpha (0.07f));
        g.fillRectList (profileFill);
        g.setColour (paletteAccent.withAlpha (0.45f));
        g.fillRectList (profileLine);
    }

    const auto sampleRate = currentSampleRate();

    if (sampleRate > 0.0)
    {
        const auto nyquist = (float) (sampleRate * 0.5);

        if (! labelsValid || scale != labelsScale || sampleRate != labelsSampleRate)
            drawLabelsImage (scale, sampleRate);

        g.drawImageTransformed (labelsImage, juce::AffineTransform::scale (1.0f / labelsScale));

        const auto ly = frequencyToY (lowCut, h, nyquist);
        const auto hy = frequencyToY (highCut, h, nyquist);

        if (filterEnabled)
        {
            g.setColour (juce::Colours::black.withAlpha (0.35f));

            if (ly < h - 1)
                g.fillRect (0, ly + 1, w, h - ly - 1);

            if (hy > 0)
                g.fillRect (0, 0, w, hy);
        }

        const auto handleAlpha = filterEnabled ? 0.55f : 0.22f;
        drawCutHandle (g, 1, "LOW CUT", lowCut, ly, handleAlpha);
        drawCutHandle (g, 2, "HIGH CUT", highCut, hy, handleAlpha);
    }

    if (stale || sampleRate <= 0.0)
    {
        g.setColour (paletteTextDim.withAlpha (0.55f));
        g.setFont (EditorFonts::plain (13.0f));
        g.drawText (waitingText, getLocalBounds(), juce::Justification::centred, true);
    }

    g.setColour (paletteAccentDim.withAlpha (0.4f));
    g.drawRect (getLocalBounds(), 1);
}

void SpectrogramComponent::drawLabelsImage (float scale, double sampleRate)
{
    const auto h = getHeight();
    const auto nyquist = (float) (sampleRate * 0.5);

    labelsScale = scale;
    labelsSampleRate = sampleRate;
    labelsValid = true;
    labelsImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) labelStripWidth * scale)),
                               juce::jmax (1, juce::roundToInt ((float) h * scale)), true);

    juce::Graphics g (labelsImage);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setFont (EditorFonts::plain (labelFontHeight));
    auto last = h + 20;

    const auto drawLabels = [&] (const auto& labels)
    {
        for (const auto& label : labels)
        {
            if (label.frequencyHz >= nyquist)
                continue;

            const auto y = frequencyToY (label.frequencyHz, h, nyquist);

            if (y < labelTopMarginPixels || y > h - labelBottomMarginPixels || last - y < labelSpacingPixels)
                continue;

            last = y;
            g.setColour (paletteTextDim.withAlpha (0.35f));
            g.drawHorizontalLine (y, 0.0f, 5.0f);

            const juce::Rectangle<int> box (6, y - 7, 30, 14);
            g.setColour (paletteBackground.withAlpha (0.7f));
            g.fillRect (box);
            g.setColour (paletteText.withAlpha (0.65f));
            g.drawText (label.text, box, juce::Justification::centredLeft, true);
        }
    };

    if (logFrequency)
        drawLabels (logLabels);
    else
        drawLabels (linearLabels);
}

void SpectrogramComponent::drawCutHandle (juce::Graphics& g, int handle, const juce::String& name, float frequency,
                                          int y, float handleAlpha) const
{
    const auto active = hoverHandle == handle || dragHandle == handle;
    const auto w = (float) getWidth();
    const auto thickness = active ? 1.6f : 1.0f;
    const auto top = (float) y + 0.5f - thickness / 2.0f;

    // Dashes of 5 pixels with gaps of 4, starting with a dash, filled as one list.
    juce::RectangleList<float> dashes;

    for (float x = 0.0f; x < w; x += cutDashPixels + cutGapPixels)
        dashes.addWithoutMerging ({ x, top, juce::jmin (cutDashPixels, w - x), thickness });

    g.setColour (paletteCutShade.withAlpha (active ? 0.9f : handleAlpha));
    g.fillRectList (dashes);

    if (! active)
        return;

    const auto ty = y - 20 >= 2 ? y - 20 : y + 6;
    const juce::Rectangle<int> box (getWidth() - 150, ty, 140, 16);

    g.setColour (paletteBackground.withAlpha (0.8f));
    g.fillRoundedRectangle (box.toFloat(), 3.0f);
    g.setColour (paletteCutShade);
    g.setFont (EditorFonts::plain (10.5f));
    g.drawText (name + "  " + cutValueText (frequency), box, juce::Justification::centredRight, true);
}

void SpectrogramComponent::invalidateLabels()
{
    labelsValid = false;
    repaint();
}

void SpectrogramComponent::resized()
{
    const auto w = getWidth();
    scaleButton.setBounds (w - 44, 4, 40, 20);
    colourMapBox.setBounds (w - 126, 4, 78, 20);
    viewBox.setBounds (w - 202, 4, 72, 20);
    rebuildProfile();
    invalidateLabels();
}

void SpectrogramComponent::visibilityChanged()
{
    if (! isVisible())
        endDrag();
}

//==============================================================================
void SpectrogramComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto handle = hitTestHandle (event.y);

    if (handle == hoverHandle)
        return;

    hoverHandle = handle;
    setMouseCursor (handle != 0 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void SpectrogramComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoverHandle != 0 && dragHandle == 0)
    {
        hoverHandle = 0;
        repaint();
    }
}

void SpectrogramComponent::mouseDown (const juce::MouseEvent& event)
{
    passFocusToWindow();
    endDrag();
    dragHandle = hitTestHandle (event.y);

    if (dragHandle == 0)
        return;

    if (! filterEnabled && enableAttachment != nullptr)
        enableAttachment->setValueAsCompleteGesture (1.0f);

    if (auto* attachment = attachmentFor (dragHandle))
        attachment->beginGesture();

    repaint();
    mouseDrag (event);
}

void SpectrogramComponent::mouseDrag (const juce::MouseEvent& event)
{
    auto* attachment = attachmentFor (dragHandle);
    auto* parameter = parameters.getParameter (dragHandle == 1 ? paramIds::filterLowCut : paramIds::filterHighCut);

    if (attachment == nullptr || parameter == nullptr)
        return;

    const auto nyquist = (float) (currentSampleRate() * 0.5);
    const auto& range = parameter->getNormalisableRange();
    const auto frequency = juce::jlimit (range.start, range.end, yToFrequency (event.y, getHeight(), nyquist));
    attachment->setValueAsPartOfGesture (frequency);
}

void SpectrogramComponent::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void SpectrogramComponent::passFocusToWindow()
{
    // The picture takes no keys: a click on it leaves the focus where a click on the
    // window's own background puts it, so the window's shortcuts keep working.
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (parent->getWantsKeyboardFocus())
        {
            if (parent->isShowing())
                parent->grabKeyboardFocus();

            return;
        }
    }
}

void SpectrogramComponent::endDrag()
{
    if (dragHandle == 0)
        return;

    if (auto* attachment = attachmentFor (dragHandle))
        attachment->endGesture();

    dragHandle = 0;
    repaint();
}
