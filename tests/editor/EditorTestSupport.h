#pragma once

#include "TestSupport.h"

#include "editor/OrvaneEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

/** Helpers of the editor tests. They run on the message thread (the test's main thread)
    on a private X display that run-with-display.sh provides. */
namespace testSupport
{
//==============================================================================
// Message loop and the real pointer

/** Runs the message loop for `milliseconds`. */
void pumpMessages (int milliseconds);

/** Runs the message loop until `condition` holds or `timeoutMs` passed; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000);

/** Makes a component a top-level window at `topLeft` (screen pixels) and waits until it shows. */
bool showOnDesktop (juce::Component& component, juce::Point<int> topLeft = { 100, 100 });

/** Moves the system pointer (a real X pointer warp) to a point of a component, local
    coordinates, and waits until the component (or a child) sees the pointer over it. */
bool hoverOver (juce::Component& component, juce::Point<int> localPoint);
bool hoverOver (juce::Component& component);

/** Deletes an editor the way a host's wrapper does: the processor hears of it first. */
void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor);

/** Moves the system pointer to the far corner of the screen and lets the move arrive. */
void movePointerAway();

//==============================================================================
// Pixels

/** `paint` composited over an opaque `background`. */
juce::Colour over (juce::Colour background, juce::Colour paint);

/** Largest per-channel difference of two colours' red, green and blue (0..255). */
int colourDistance (juce::Colour a, juce::Colour b);

/** Succeeds when `actual` lies within `tolerance` of `expected` on every channel. */
::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2);

/** Pixels of `area` within `tolerance` of `colour`. */
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance);

/** Pixels of `area` that differ by more than `tolerance` from the area's most common
    colour: zero for a uniform area, many where text or drawing is. */
int countDetailPixels (const juce::Image& image, juce::Rectangle<int> area, int tolerance = 24);

/** Something drawn at a magnification, so that strokes and edges cover whole pixels:
    `draw` works in logical coordinates on an opaque `background`; `at` reads the pixel
    under a logical point. */
struct Canvas
{
    Canvas (int logicalWidth, int logicalHeight, float scale, juce::Colour background,
            const std::function<void (juce::Graphics&)>& draw);

    juce::Colour at (float x, float y) const;
    juce::Colour at (juce::Point<float> point) const { return at (point.x, point.y); }

    juce::Image image;
    float scale;
};

//==============================================================================
// The editor

/** A prepared processor (48 kHz, 512-sample blocks) and its editor, made the way a host
    makes it (createEditorIfNeeded). The editor goes before the processor. */
struct EditorFixture
{
    EditorFixture();
    ~EditorFixture();

    /** The editor drawn at scale 1, children included. */
    juce::Image snapshot() const;

    ProcessorFixture audio;
    OrvaneProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> ownedEditor;
    OrvaneEditor& editor;
};
//==============================================================================
// Synthetic input and host gestures

/** A left-button mouse event on `component` at a local position, as JUCE would deliver
    it; `downAt` is where the button went down (the position itself when omitted). */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                               std::optional<juce::Point<float>> downAt = std::nullopt);

/** Counts the host gestures (begin and end) that parameters report, by parameter id. */
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessor& processor);
    ~GestureCounter() override;

    int begins (const juce::String& parameterId) const;
    int ends (const juce::String& parameterId) const;

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessor& processor;
    std::map<juce::String, std::pair<int, int>> counts;   // id: begins, ends
};

/** The checks every picture of a freshly opened editor must pass, whether drawn in
    process or read back from the screen: palette colours where nothing else ever goes,
    and visible text in the title, the header buttons and the section's title. */
void expectOpenedEditorLooksRight (const juce::Image& image);
} // namespace testSupport
