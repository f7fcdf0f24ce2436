#include "EditorTestSupport.h"

#include "editor/SpectrogramComponent.h"
#include "editor/ThemePalette.h"
#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

#include <thread>

using namespace testSupport;

namespace
{
constexpr int viewWidth = 1130;
constexpr int viewHeight = 228;
constexpr int samplesPerTick = 2048;   // one new spectrum per tick at the default frame size
constexpr int probeColumn = viewWidth - 3;   // a recent column, clear of the frame

const juce::Rectangle<int> waitingTextArea { 400, 104, 330, 20 };

/** A spectrogram on a processor of its own, at the editor's size. */
struct ViewFixture
{
    explicit ViewFixture (double sampleRate = 48000.0)
        : audio (sampleRate)
    {
        view.setSize (viewWidth, viewHeight);
        view.setVisible (true);
    }

    juce::Image picture()
    {
        return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    }

    /** Runs a steady tone through the processor, one spectrogram tick per new spectrum. */
    void runTone (double frequencyHz, int ticks)
    {
        const auto tone = makeSine (frequencyHz, audio.sampleRate, ticks * samplesPerTick);
        audio.run (tone, 0, [this] (int start)
        {
            if (start > 0 && start % samplesPerTick == 0)
                view.timerCallback();
        });
        view.timerCallback();
    }

    void useLogAxis()
    {
        view.scaleButton.setToggleState (true, juce::sendNotificationSync);
    }

    void press (int y)
    {
        view.mouseDown (leftButtonEventAt (view, { 500.0f, (float) y }));
    }

    void dragTo (int pressedY, int y)
    {
        view.mouseDrag (leftButtonEventAt (view, { 500.0f, (float) y }, juce::Point<float> (500.0f, (float) pressedY)));
    }

    void release (int y)
    {
        view.mouseUp (leftButtonEventAt (view, { 500.0f, (float) y }));
    }

    ProcessorFixture audio;
    OrvaneProcessor& processor { *audio.processor };
    SpectrogramComponent view { processor.chain, processor.apvts };
};

/** The brightest channel: the profile's curve, which crosses recent columns, tints a
    pixel without making a dark one bright. */
int luminance (juce::Colour colour)
{
    return juce::jmax (colour.getRed(), colour.getGreen(), colour.getBlue());
}

int brightestRow (const juce::Image& image, int column)
{
    int best = 1;

    for (int y = 1; y < image.getHeight() - 1; ++y)
        if (luminance (image.getPixelAt (column, y)) > luminance (image.getPixelAt (column, best)))
            best = y;

    return best;
}

/** True when the label tick (x 0 to 5) is drawn on row y. */
bool tickOnRow (const juce::Image& image, int y)
{
    return colourNear (image.getPixelAt (2, y), over (paletteBackground, paletteTextDim.withAlpha (0.35f)), 2);
}
} // namespace

TEST (SpectrogramComponent, WaitsForAudioBeforeTheFirstSpectrum)
{
    // Prepared, the axis and the cut lines show under the waiting text.
    {
        ViewFixture fixture;
        fixture.view.timerCallback();
        const auto image = fixture.picture();

        EXPECT_GT (countDetailPixels (image, waitingTextArea), 60);
        EXPECT_TRUE (tickOnRow (image, 218)) << "the 1k label";
        EXPECT_GT (countDetailPixels (image, { 0, 37, 600, 1 }, 6), 100) << "the high cut's dashed line";
    }

    // Before the first prepare the sample rate is 0: nothing may be placed on the axis.
    {
        OrvaneProcessor processor;
        ASSERT_EQ (processor.chain.sampleRate.load(), 0.0);
        SpectrogramComponent view (processor.chain, processor.apvts);
        view.setSize (viewWidth, viewHeight);
        view.timerCallback();
        view.mouseMove (leftButtonEventAt (view, { 500.0f, 37.0f }));
        view.mouseDown (leftButtonEventAt (view, { 500.0f, 37.0f }));
        view.mouseUp (leftButtonEventAt (view, { 500.0f, 37.0f }));

        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        EXPECT_GT (countDetailPixels (image, waitingTextArea), 60);
        EXPECT_EQ (countDetailPixels (image, { 1, 30, 900, 70 }), 0) << "no label, no cut line";
        EXPECT_EQ (countDetailPixels (image, { 1, 130, 1128, 97 }), 0) << "no label, no cut line";
        EXPECT_EQ (plainValue (processor, paramIds::filterEnable), 0.0f);
    }
}

TEST (SpectrogramComponent, WaitingTextLeavesWithAudioAndReturnsWhenItStops)
{
    ViewFixture fixture;
    fixture.runTone (1000.0, 3);
    EXPECT_EQ (countDetailPixels (fixture.picture(), waitingTextArea), 0);

    std::this_thread::sleep_for (std::chrono::milliseconds (SpectrogramComponent::staleAfterMs + 100));
    fixture.view.timerCallback();
    EXPECT_GT (countDetailPixels (fixture.picture(), waitingTextArea), 60);

    fixture.runTone (1000.0, 1);
    EXPECT_EQ (countDetailPixels (fixture.picture(), waitingTextArea), 0);
}

TEST (SpectrogramComponent, ToneShowsOnItsRowOfTheAxis)
{
    struct Case
    {
        double sampleRate;
        bool logAxis;
        double toneHz;
        int row;   // where the axis places the tone's frequency
    };

    const Case cases[] {
        { 44100.0, false, 1000.0, 217 }, { 44100.0, false, 3000.0, 196 }, { 44100.0, false, 8000.0, 145 },
        { 44100.0, true, 1000.0, 100 },  { 44100.0, true, 3000.0, 64 },   { 44100.0, true, 8000.0, 32 },
        { 48000.0, false, 1000.0, 218 }, { 48000.0, false, 3000.0, 199 }, { 48000.0, false, 8000.0, 151 },
        { 48000.0, true, 1000.0, 102 },  { 48000.0, true, 3000.0, 66 },   { 48000.0, true, 8000.0, 35 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + (c.logAxis ? " Hz, log axis, " : " Hz, linear axis, ") + juce::String (c.toneHz) + " Hz");
        ViewFixture fixture (c.sampleRate);
        fixture.view.colourMapBox.setSelectedId (colourMapGrayscale + 1, juce::sendNotificationSync);

        if (c.logAxis)
            fixture.useLogAxis();

        fixture.runTone (c.toneHz, 5);
        const auto image = fixture.picture();
        const auto row = brightestRow (image, probeColumn);

        EXPECT_NEAR (row, c.row, 2);
        EXPECT_GT (luminance (image.getPixelAt (probeColumn, row)), 200) << "a tone at -12 dB is bright";
        EXPECT_LT (luminance (image.getPixelAt (probeColumn, c.row > 60 ? 20 : 200)), 130) << "far from the tone it is dark";
    }
}

TEST (SpectrogramComponent, DifferenceViewIsDarkWhereNothingChangedAndBlueWhereTheEffectsCut)
{
    struct Case
    {
        const char* name;
        bool filterCutsTheTone;
    };

    const Case cases[] { { "unchanged signal", false }, { "filter far below the tone", true } };
    constexpr int toneRow = 151;   // 8 kHz at 48 kHz on the linear axis

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ViewFixture fixture;
        fixture.view.viewBox.setSelectedId (spectrogramDiff + 1, juce::sendNotificationSync);

        if (c.filterCutsTheTone)
        {
            fixture.audio.set (paramIds::filterEnable, 1.0f);
            fixture.audio.set (paramIds::filterHighCut, 500.0f);   // 24 dB down at 8 kHz
        }

        fixture.runTone (8000.0, 5);
        const auto image = fixture.picture();

        for (int y = 1; y < viewHeight - 2; ++y)
        {
            const auto pixel = image.getPixelAt (probeColumn, y);

            if (c.filterCutsTheTone)
            {
                // Above the high cut's line (row 223) the picture lies under the cut's shade.
                if (std::abs (y - toneRow) <= 1)
                {
                    EXPECT_GT (pixel.getBlue(), 60) << "row " << y;
                }

                if (std::abs (y - 223) > 1)
                {
                    EXPECT_LT (pixel.getRed(), 8) << "row " << y << ": nothing is louder after the filter";
                }
            }
            else if (std::abs (y - 37) > 1)   // the high cut's line
            {
                EXPECT_LE (colourDistance (pixel, juce::Colours::black), 3) << "row " << y;
            }
        }
    }
}

TEST (SpectrogramComponent, DrawsTheLabelsItsPlacementRulesKeep)
{
    struct Label
    {
        const char* text;
        int row;
        bool drawn;
    };

    struct Case
    {
        double sampleRate;
        bool logAxis;
        std::vector<Label> labels;
    };

    // On the linear axis "200" lies too near the bottom and "2k" too near "1k"; on the log
    // axis "20k" lies too near the top; at 32 kHz "20k" is beyond the Nyquist frequency.
    const Case cases[] {
        { 44100.0, false, { { "200", 225, false }, { "1k", 217, true }, { "2k", 207, false }, { "5k", 176, true }, { "10k", 124, true }, { "20k", 21, true } } },
        { 44100.0, true, { { "50", 198, true }, { "100", 175, true }, { "200", 153, true }, { "500", 123, true }, { "1k", 100, true },
                           { "2k", 78, true }, { "5k", 48, true }, { "10k", 25, true }, { "20k", 3, false } } },
        { 32000.0, false, { { "200", 225, false }, { "1k", 213, true }, { "2k", 199, true }, { "5k", 156, true }, { "10k", 85, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + (c.logAxis ? " Hz, log axis" : " Hz, linear axis"));
        ViewFixture fixture (c.sampleRate);
        fixture.audio.set (paramIds::filterHighCut, 15000.0f);   // its line away from every label

        if (c.logAxis)
            fixture.useLogAxis();

        const auto image = fixture.picture();
        int drawnLabels = 0;

        for (const auto& label : c.labels)
        {
            EXPECT_EQ (tickOnRow (image, label.row), label.drawn) << label.text;

            if (label.drawn)
            {
                ++drawnLabels;
                EXPECT_GT (countDetailPixels (image, { 6, label.row - 5, 30, 10 }, 40), 6) << label.text;
            }
        }

        int ticks = 0;

        for (int y = 1; y < viewHeight - 1; ++y)
            ticks += tickOnRow (image, y) ? 1 : 0;

        EXPECT_EQ (ticks, drawnLabels) << "no tick on any other row";
    }
}

TEST (SpectrogramComponent, DraggingACutLineSetsItsFrequencyAndSwitchesTheFilterOn)
{
    struct Case
    {
        const char* name;
        bool logAxis;
        bool filterOn;
        int pressRow;
        int dragRow;
        const char* parameterId;
        float expectedHz;
    };

    // At 48 kHz: the low cut (20 Hz) lies on row 227, the high cut (20 kHz) on row 37 of
    // the linear axis and on row 5 of the log axis.
    const Case cases[] {
        { "low cut, linear", false, false, 227, 218, paramIds::filterLowCut, 947.4f },
        { "high cut, linear, filter already on", false, true, 37, 150, paramIds::filterHighCut, 8105.0f },
        { "high cut, log", true, false, 5, 60, paramIds::filterHighCut, 3601.0f },
        { "low cut, log", true, false, 227, 100, paramIds::filterLowCut, 1000.0f },
        { "low cut below the bottom row", false, false, 227, 300, paramIds::filterLowCut, 20.0f },
        { "high cut below the bottom row, log", true, true, 5, 400, paramIds::filterHighCut, 500.0f },
        { "low cut above its range", false, false, 227, 10, paramIds::filterLowCut, 1000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ViewFixture fixture;
        fixture.audio.set (paramIds::filterEnable, c.filterOn ? 1.0f : 0.0f);

        if (c.logAxis)
            fixture.useLogAxis();

        GestureCounter gestures (fixture.processor);
        fixture.press (c.pressRow);
        fixture.dragTo (c.pressRow, (c.pressRow + c.dragRow) / 2);
        fixture.dragTo (c.pressRow, c.dragRow);

        EXPECT_NEAR (plainValue (fixture.processor, c.parameterId), c.expectedHz, 1.0f);
        EXPECT_EQ (plainValue (fixture.processor, paramIds::filterEnable), 1.0f);
        EXPECT_EQ (gestures.begins (c.parameterId), 1);
        EXPECT_EQ (gestures.ends (c.parameterId), 0) << "the drag's gesture stays open until release";
        EXPECT_EQ (gestures.begins (paramIds::filterEnable), c.filterOn ? 0 : 1);
        EXPECT_EQ (gestures.ends (paramIds::filterEnable), c.filterOn ? 0 : 1);

        fixture.release (c.dragRow);
        EXPECT_EQ (gestures.ends (c.parameterId), 1);
        EXPECT_EQ (gestures.begins (c.parameterId), 1);
    }
}

TEST (SpectrogramComponent, GrabsTheNearerLineAndTheLowCutOnATie)
{
    // At 48 kHz on the linear axis a low cut of 1 kHz lies on row 218, a high cut of 600 Hz on row 222.
    struct Case
    {
        int pressRow;
        const char* grabbed;   // null: neither
    };

    const Case cases[] { { 220, paramIds::filterLowCut }, { 221, paramIds::filterHighCut }, { 212, paramIds::filterLowCut },
                         { 210, nullptr }, { 150, nullptr } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pressRow);
        ViewFixture fixture;
        fixture.audio.set (paramIds::filterLowCut, 1000.0f);
        fixture.audio.set (paramIds::filterHighCut, 600.0f);
        GestureCounter gestures (fixture.processor);

        fixture.press (c.pressRow);
        fixture.release (c.pressRow);

        EXPECT_EQ (gestures.begins (paramIds::filterLowCut), c.grabbed == paramIds::filterLowCut ? 1 : 0);
        EXPECT_EQ (gestures.begins (paramIds::filterHighCut), c.grabbed == paramIds::filterHighCut ? 1 : 0);
        EXPECT_EQ (plainValue (fixture.processor, paramIds::filterEnable), c.grabbed != nullptr ? 1.0f : 0.0f);
    }
}

TEST (SpectrogramComponent, OpenDragEndsItsGestureWhenTheViewIsHiddenOrDestroyed)
{
    for (const auto destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destroyed" : "hidden");
        ProcessorFixture audio;
        GestureCounter gestures (*audio.processor);
        auto view = std::make_unique<SpectrogramComponent> (audio.processor->chain, audio.processor->apvts);
        view->setSize (viewWidth, viewHeight);
        view->setVisible (true);

        view->mouseDown (leftButtonEventAt (*view, { 500.0f, 37.0f }));
        view->mouseDrag (leftButtonEventAt (*view, { 500.0f, 120.0f }, juce::Point<float> (500.0f, 37.0f)));
        ASSERT_EQ (gestures.begins (paramIds::filterHighCut), 1);

        if (destroy)
            view.reset();
        else
            view->setVisible (false);

        EXPECT_EQ (gestures.ends (paramIds::filterHighCut), 1);

        if (view != nullptr)
        {
            view->mouseUp (leftButtonEventAt (*view, { 500.0f, 120.0f }));
            EXPECT_EQ (gestures.ends (paramIds::filterHighCut), 1) << "a late release ends nothing more";
        }
    }
}

TEST (SpectrogramComponent, EditorPlacesItAboveTheChainStrip)
{
    EditorFixture fixture;
    EXPECT_EQ (fixture.editor.spectrogram.getBounds(), juce::Rectangle<int> (10, 42, 1130, 228));
    EXPECT_TRUE (fixture.editor.spectrogram.isOpaque());
}

// The editor in a real window under the window manager: the spectrogram's own timer takes
// the spectra while audio runs, and the real pointer finds the cut line and the strip's cards.
TEST (SpectrogramComponent, WorksInARealWindowWithAudioRunning)
{
    EditorFixture fixture;
    auto& editor = fixture.editor;
    ASSERT_TRUE (showOnDesktop (editor));

    const auto tone = makeSine (5000.0, fixture.audio.sampleRate, 40 * samplesPerTick);

    for (int start = 0; start < tone.getNumSamples(); start += samplesPerTick)
    {
        juce::AudioBuffer<float> block (2, samplesPerTick);

        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, tone, channel, start, samplesPerTick);

        fixture.audio.run (block);
        pumpMessages (35);
    }

    const auto origin = editor.spectrogram.getPosition();
    auto image = fixture.snapshot();
    const auto toneRow = 180;   // 5 kHz at 48 kHz on the linear axis
    const auto row = brightestRow (image.getClippedImage (editor.spectrogram.getBounds()), probeColumn);

    EXPECT_NEAR (row, toneRow, 2);
    EXPECT_GT (luminance (image.getPixelAt (origin.x + probeColumn, origin.y + row)), 200);
    EXPECT_EQ (countDetailPixels (image, waitingTextArea + origin), 0) << "the waiting text is gone";

    // The pointer on the high cut's line (row 37) shows its value label (rows 17 to 33; the
    // part below the view's controls is checked).
    const juce::Rectangle<int> valueLabel (viewWidth - 150, 25, 140, 8);
    EXPECT_EQ (countDetailPixels (image, valueLabel + origin, 40), 0);
    ASSERT_TRUE (hoverOver (editor.spectrogram, { 500, 37 }));
    ASSERT_TRUE (pumpUntil ([&] { return countDetailPixels (fixture.snapshot(), valueLabel + origin, 40) > 20; }));

    // The pointer over a card that is not selected gives it the hovered look.
    const juce::Point<int> textureCard { 262, 12 };
    ASSERT_TRUE (hoverOver (editor.chainStrip, textureCard));
    EXPECT_TRUE (pumpUntil ([&]
    {
        const auto at = editor.chainStrip.getPosition() + textureCard;
        return colourDistance (fixture.snapshot().getPixelAt (at.x, at.y), juce::Colour (0xFF1A1A30)) <= 3;
    }));

    movePointerAway();
}

// The picture takes no keys: a click on it leaves the keyboard focus with the editor, as a
// click on the window's background does, and no control of the view shows a focus ring.
TEST (SpectrogramComponent, AClickOnThePictureLeavesTheFocusWithTheEditor)
{
    EditorFixture fixture;
    auto& editor = fixture.editor;
    auto& view = editor.spectrogram;
    HostWindow window { editor };
    ASSERT_TRUE (window.isReady());

    constexpr float magnification = 4.0f;
    const juce::Point<int> picture { 300, 120 };   // clear of the cut lines and the view's controls

    /** The view selector's outline, drawn at the magnification: the accent while it has the focus. */
    const auto selectorOutline = [&]
    {
        const auto image = view.viewBox.createComponentSnapshot (view.viewBox.getLocalBounds(), true, magnification);
        return image.getPixelAt (image.getWidth() / 2, juce::roundToInt (magnification));
    };

    struct Case
    {
        const char* focusedBefore;
        juce::Component* component;
    };

    const Case cases[] {
        { "the editor", &editor },
        { "the FFT size selector", &editor.fftSizeBox },
        { "the view selector", &view.viewBox },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.focusedBefore);
        c.component->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == c.component; }));

        ASSERT_TRUE (clickThroughPeer (view, picture));

        EXPECT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == &editor; }))
            << "focus on " << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                                   ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name() : "nothing");
        EXPECT_FALSE (view.viewBox.hasKeyboardFocus (true));
        EXPECT_TRUE (colourNear (selectorOutline(), paletteOutline, 3));
    }
}
