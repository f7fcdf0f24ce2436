#pragma once

#include "TestSupport.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/OrvaneEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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

/** A mouse click as the window's peer delivers one from the X server: press and release
    at a point of `component` (local coordinates). The component must be showing. */
bool clickThroughPeer (juce::Component& component, juce::Point<int> localPoint,
                       juce::ModifierKeys modifiers = {});

/** A press at one screen point, drag through `screenPoints` and release, delivered
    through the peer of `component` as the X server's events are. */
bool dragThroughPeer (juce::Component& component, juce::Point<int> screenStart,
                      const std::vector<juce::Point<int>>& screenPoints);

/** A key press as the window's peer delivers one; true when a component used it. */
bool pressKeyThroughPeer (juce::Component& component, const juce::KeyPress& key);

/** Asks for the keyboard focus of the window holding `component` until the window system
    has given it and JUCE has heard of it (a component in that window has the focus), so no
    focus event of the window system is still on its way. */
bool focusWindow (juce::Component& component);

/** Gives `component` the keyboard focus, asking the window system for its window's focus
    again while it has not given it, until the component (or a child) has the focus. */
bool giveKeyboardFocus (juce::Component& component);

/** The top-level windows open in the process (alert windows, menus' windows included). */
int countTopLevelWindows();

/** The desktop window added last, when more than `countBefore` windows are on the desktop
    (a menu's window just opened, for one); otherwise null. */
juce::Component* newestDesktopWindow (int countBefore);

/** Runs the message loop until no component animation (a page's fade-in) is running. */
bool waitForAnimations();

/** Counts JUCE's assertion failures while it exists (builds that log assertions report
    each one through the logger, which this replaces); other messages pass on to stderr. */
class AssertionCounter : private juce::Logger
{
public:
    AssertionCounter();
    ~AssertionCounter() override;

    int count() const noexcept { return failures; }

private:
    void logMessage (const juce::String& message) override;

    juce::Logger* previous;
    int failures = 0;
};

/** A host's window around an editor, as plug-in wrappers make one: a desktop window
    whose size follows the editor's bounds after its transform (zoom, host scale). */
struct HostWindow : juce::Component
{
    explicit HostWindow (juce::Component& editor, juce::Point<int> topLeft = { 40, 40 });
    ~HostWindow() override;

    void childBoundsChanged (juce::Component*) override;

    /** True once the window shows on screen. */
    bool isReady() const;

    juce::Component::SafePointer<juce::Component> content;   // may be deleted first, as a closing host does
};

/** A 300 x 200 component holding one control at (50, 50), drawn with the editor's look and
    feel on a plain background: show it with `showOnDesktop` for states that need the real
    pointer or the keyboard focus. */
struct ControlWindow : juce::Component
{
    explicit ControlWindow (juce::Component& control, juce::Colour backgroundColour = juce::Colours::black);
    ~ControlWindow() override;

    void paint (juce::Graphics& g) override { g.fillAll (background); }

    juce::Colour background;
    CustomLookAndFeel lookAndFeel;
};

/** Deletes an editor the way a host's wrapper does: the processor hears of it first. */
void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor);

/** Runs the message loop until the parameter tree holds every parameter's current value: the
    tree copies them on a timer of its own (every 20 to 500 ms), and only then are they part
    of the undo history. */
bool waitUntilTreeHoldsParameterValues (juce::AudioProcessorValueTreeState& apvts, int timeoutMs = 5000);

/** Moves the system pointer to the far corner of the screen, clear of every window, and runs
    the message loop until no window's components see the pointer over them. */
bool movePointerAway();

/** A mouse event for calling a component's mouse handlers directly: at `local` (the
    component's coordinates), pressed at `downAt`, with `mods` and `clicks` clicks. */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> local,
                               juce::ModifierKeys mods = {}, int clicks = 1,
                               std::optional<juce::Point<float>> downAt = std::nullopt);

/** The same with the left button held, pressed at `downAt` (the position itself when omitted). */
juce::MouseEvent leftButtonEventAt (juce::Component& component, juce::Point<float> local,
                                    std::optional<juce::Point<float>> downAt = std::nullopt);

/** Feeds one mouse event to the window of a component on the desktop, the way the
    operating system does: JUCE's own mouse source presses, drags and releases, so drags
    and drag-and-drop run for real; the system pointer moves there too. `local` is in the
    component's coordinates. Send no buttons first where a press should land. */
void sendWindowMouse (juce::Component& component, juce::Point<int> local, juce::ModifierKeys mods);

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

/** The most common colour of `area` among pixels whose brightest channel reaches
    `minimumBrightness` (0..255): with 0 the background; with a high floor, on a dark
    background, the colour of the text's fully covered pixels. Transparent black when no
    pixel qualifies. */
juce::Colour mostCommonColour (const juce::Image& image, juce::Rectangle<int> area, int minimumBrightness = 0);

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
// Synthetic mouse events and dialogs

/** Sends a press and a release (and, for `clicks` 2, the double-click) straight to
    `component`, as the mouse would deliver them to it. */
void clickAt (juce::Component& component, juce::Point<int> localPoint, int clicks = 1);

/** The dialog (AlertWindow) that is currently modal, or null. */
juce::AlertWindow* currentDialog();

/** Presses the button titled `buttonText` of the current dialog and runs the message loop
    until that dialog is gone; false when there is no such dialog or button. */
bool pressDialogButton (const juce::String& buttonText);

/** A knob bound to the parameter that modulation destination `destination` modulates,
    placed on the editor at `bounds` in front of everything and registered as that
    destination's target; goes away (and gives the slot back) with the object. Tests use
    it in place of the effect pages' knob, wherever that is on show. */
struct StandInKnob
{
    StandInKnob (OrvaneEditor& editor, int destination, juce::Rectangle<int> bounds = { 600, 400, 72, 72 });
    ~StandInKnob();

    OrvaneEditor& editor;
    int destination;
    OrvaneEditor::EditableSlider* replaced;
    OrvaneEditor::EditableSlider knob;
};

//==============================================================================
// Host gestures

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
