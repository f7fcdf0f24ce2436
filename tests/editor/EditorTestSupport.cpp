#include "EditorTestSupport.h"

#include "editor/ThemePalette.h"

#include <map>

namespace testSupport
{
namespace
{
// In screen pixels. Test windows must leave this point uncovered, or movePointerAway waits out its
// limit and returns false.
const juce::Point<float> farCorner { 1915.0f, 1195.0f };

// EditorFixture calls this while initialising its `editor` reference, which works because
// `ownedEditor` is declared earlier and so is already constructed.
OrvaneEditor& makeEditor (OrvaneProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& owner)
{
    // Ownership passes to `owner` before the type check, so the throw below does not leak an
    // editor of another type.
    owner.reset (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<OrvaneEditor*> (owner.get());

    if (editor == nullptr)
        throw std::runtime_error ("the processor made no OrvaneEditor");

    return *editor;
}
} // namespace

void pumpMessages (int milliseconds)
{
    // Timers, posted messages and window events run inside this call, so components may have
    // changed or been deleted by the time it returns.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The condition is tested before the first dispatch: if it already holds, no message is
    // handled at all.
    while (! condition())
    {
        // The condition runs once more at the deadline, so one with side effects, such as moving
        // the pointer, must tolerate the extra call.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        // Short slices keep the polling interval near 10 ms; a slow message handler can still
        // stretch a slice and overrun the timeout.
        pumpMessages (10);
    }

    return true;
}

bool showOnDesktop (juce::Component& component, juce::Point<int> topLeft)
{
    component.setTopLeftPosition (topLeft);
    component.addToDesktop (0);
    component.setVisible (true);
    component.toFront (true);
    // The second wait takes screen position (0, 0) to mean "not placed yet". A window that really
    // stays at the origin therefore gives false after another 500 ms.
    return pumpUntil ([&] { return component.isShowing() && component.getPeer() != nullptr; })
           && pumpUntil ([&] { return component.getScreenPosition() != juce::Point<int>(); }, 500);
}

bool hoverOver (juce::Component& component, juce::Point<int> localPoint)
{
    // The window manager may still move a new window after it shows, so the pointer is
    // sent again to wherever the point is now until the component sees it.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();

    return pumpUntil ([&]
    {
        // Tested before each move, so a true result reflects pointer state that JUCE already
        // holds. Returning false after the move gives the message loop a slice in which to deliver
        // it.
        if (component.isMouseOver (true))
            return true;

        mouse.setScreenPosition (component.localPointToGlobal (localPoint).toFloat());
        return false;
    }, 5000);
}

bool hoverOver (juce::Component& component)
{
    return hoverOver (component, component.getLocalBounds().getCentre());
}

namespace
{
// Delivers one event at a screen point, converted to the peer's own coordinates. True means that a
// peer existed to receive it, not that a component reacted.
bool sendThroughPeer (juce::Component& component, juce::Point<int> screenPoint, juce::ModifierKeys modifiers, juce::int64 time)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return false;

    // Code that reads the global modifier state instead of the event's must see the same buttons
    // and keys. Callers clear it again when their sequence ends.
    juce::ModifierKeys::currentModifiers = modifiers;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screenPoint.toFloat()),
                            modifiers, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            time);
    return true;
}
} // namespace

bool clickThroughPeer (juce::Component& component, juce::Point<int> localPoint, juce::ModifierKeys modifiers)
{
    // Converted once, so all three events hit the same screen point even if the component moves in
    // response to the first.
    const auto screenPoint = component.localPointToGlobal (localPoint);
    const auto time = juce::Time::currentTimeMillis();
    // Keys such as shift stay in force for the whole click, while the button state is left to the
    // sequence below.
    const auto released = modifiers.withoutMouseButtons();

    // A move without buttons comes first, so the peer sees a change from up to down and then back
    // to up. The chain stops if the window loses its peer midway, for example because the press
    // closed it.
    const auto sent = sendThroughPeer (component, screenPoint, released, time)
                      && sendThroughPeer (component, screenPoint, released.withFlags (juce::ModifierKeys::leftButtonModifier), time + 1)
                      && sendThroughPeer (component, screenPoint, released, time + 2);
    // Cleared even when sending failed; otherwise later code would believe that the button or keys
    // are still held.
    juce::ModifierKeys::currentModifiers = {};
    deliverPostedMessages();
    return sent;
}

bool dragThroughPeer (juce::Component& component, juce::Point<int> screenStart, const std::vector<juce::Point<int>>& screenPoints)
{
    auto time = juce::Time::currentTimeMillis();
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // As in a click, a move without buttons precedes the press.
    auto sent = sendThroughPeer (component, screenStart, {}, time) && sendThroughPeer (component, screenStart, held, ++time);

    for (const auto point : screenPoints)
    {
        // Time stamps are made up rather than measured. Starting at t with two points, the press
        // is at t + 1, the moves at t + 21 and t + 41, and the release at t + 42.
        sent = sent && sendThroughPeer (component, point, held, time += 20);
        // Lets timers and posted work run between moves, as they would during a drag by hand.
        pumpMessages (5);
    }

    // Released at the last point reached; with no points the gesture becomes a plain click at the
    // start.
    sent = sent && sendThroughPeer (component, screenPoints.empty() ? screenStart : screenPoints.back(), {}, ++time);
    juce::ModifierKeys::currentModifiers = {};
    deliverPostedMessages();
    return sent;
}

bool pressKeyThroughPeer (juce::Component& component, const juce::KeyPress& key)
{
    auto* peer = component.getPeer();
    // The peer passes the key to the component that has JUCE's keyboard focus, which need not be
    // `component`, so set the focus first.
    return peer != nullptr && peer->handleKeyPress (key);
}

bool focusWindow (juce::Component& component)
{
    return pumpUntil ([&]
    {
        auto* peer = component.getPeer();

        if (peer == nullptr)
            return false;

        // The request is only answered through later window events, so this round reports failure
        // and the next one looks again.
        if (! peer->isFocused())
        {
            peer->grabFocus();
            return false;
        }

        // The peer can report focus before JUCE has assigned it to a component, so both are
        // required.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && focused->getPeer() == peer;
    }, 5000);
}

bool giveKeyboardFocus (juce::Component& component)
{
    return pumpUntil ([&]
    {
        // Window focus is requested only while it is missing, but component focus is requested
        // every round, since it cannot settle until the window has its own.
        if (auto* peer = component.getPeer(); peer != nullptr && ! peer->isFocused())
            peer->grabFocus();

        component.grabKeyboardFocus();
        return component.hasKeyboardFocus (true);
    }, 5000);
}

int countTopLevelWindows()
{
    return juce::TopLevelWindow::getNumTopLevelWindows();
}

juce::Component* newestDesktopWindow (int countBefore)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto count = desktop.getNumComponents();
    // Only the counts are compared: if one window closed while another opened, the total is
    // unchanged and the result is null.
    return count > countBefore ? desktop.getComponent (count - 1) : nullptr;
}

bool waitForAnimations()
{
    // Watches the desktop's shared animator only, for pumpUntil's default 3000 ms; a component
    // with an animator of its own is not noticed.
    return pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); });
}

AssertionCounter::AssertionCounter()
    : previous (juce::Logger::getCurrentLogger())
{
    // Counters may be nested, provided they are destroyed in reverse order, because each one
    // restores the logger it found.
    juce::Logger::setCurrentLogger (this);
}

AssertionCounter::~AssertionCounter()
{
    // Must happen before the base class destructor runs, as JUCE does not allow the current logger
    // to be deleted.
    juce::Logger::setCurrentLogger (previous);
}

void AssertionCounter::logMessage (const juce::String& message)
{
    // Assertions are recognised by the start of their text. They are also printed below, and
    // nothing is forwarded to the previous logger.
    if (message.startsWith ("JUCE Assertion failure"))
        ++failures;

    std::cerr << message << std::endl;
}

HostWindow::HostWindow (juce::Component& editor, juce::Point<int> topLeft)
    : content (&editor)
{
    addAndMakeVisible (editor);
    // Called by hand so that the window has the editor's size before it goes on the desktop;
    // adding a child does not by itself report a bounds change.
    childBoundsChanged (&editor);
    setTopLeftPosition (topLeft);
    // On X11 a temporary window bypasses the window manager, so it gets no frame and is not
    // repositioned.
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setVisible (true);
    toFront (true);
    // The result is dropped here; callers can ask isReady whether the window appeared in time.
    pumpUntil ([this] { return isReady(); });
}

HostWindow::~HostWindow()
{
    // The editor is detached, not deleted, because its owner is elsewhere. The safe pointer is
    // null if it was deleted first.
    if (content != nullptr)
        removeChildComponent (content);
}

void HostWindow::childBoundsChanged (juce::Component*)
{
    // Bounds in the parent include the editor's transform: a 1000 x 700 editor scaled by 1.5 makes
    // the window 1500 x 1050, where its plain size would stay 1000 x 700.
    if (content != nullptr)
        setSize (content->getBoundsInParent().getWidth(), content->getBoundsInParent().getHeight());
}

bool HostWindow::isReady() const
{
    return isShowing() && getPeer() != nullptr;
}

void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    // The processor must drop its pointer while the editor still exists; after that,
    // createEditorIfNeeded can make a new one.
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());

    editor.reset();
}

bool waitUntilTreeHoldsParameterValues (juce::AudioProcessorValueTreeState& apvts, int timeoutMs)
{
    return pumpUntil ([&]
    {
        for (auto* parameter : apvts.processor.getParameters())
        {
            // Parameters that are not ranged are skipped and cannot hold up the wait.
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                const auto entry = apvts.state.getChildWithProperty ("id", ranged->paramID);

                // The tree holds real values, not normalised ones: on a linear 0 to 200 range, a
                // normalised 0.5 must appear as exactly 100. A missing entry counts as not copied
                // yet.
                if (! entry.isValid() || (float) entry.getProperty ("value") != ranged->convertFrom0to1 (ranged->getValue()))
                    return false;
            }
        }

        return true;
    }, timeoutMs);
}

bool movePointerAway()
{
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (farCorner);
    deliverPostedMessages();

    // What a component draws for "under the mouse" (isMouseOver) asks where the pointer is now.
    return pumpUntil ([]
    {
        // Goes through all desktop windows, menus and dialogs included, since any of them may
        // still believe it is under the pointer.
        auto& desktop = juce::Desktop::getInstance();

        for (int index = 0; index < desktop.getNumComponents(); ++index)
            if (desktop.getComponent (index)->isMouseOver (true))
                return false;

        return true;
    }, 5000);
}

ControlWindow::ControlWindow (juce::Component& control, juce::Colour backgroundColour)
    : background (backgroundColour)
{
    setSize (300, 200);
    addAndMakeVisible (control);
    control.setTopLeftPosition (50, 50);
    setLookAndFeel (&lookAndFeel);
}

ControlWindow::~ControlWindow()
{
    // The control belongs to the caller and may live on, so it leaves before the look and feel
    // goes away.
    removeAllChildren();
    // `lookAndFeel` is a member and dies before the Component base, which must not still refer to
    // it.
    setLookAndFeel (nullptr);
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> local, juce::ModifierKeys mods,
                               int clicks, std::optional<juce::Point<float>> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    const auto pressed = downAt.value_or (local);

    // The last argument marks a drag: pressed at (10, 10) and now at (13, 14) gives a distance of
    // 5, hence true. Press and event share one time, so the press appears to have lasted 0 ms.
    return { juce::Desktop::getInstance().getMainMouseSource(), local, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, pressed, now, clicks,
             pressed.getDistanceFrom (local) > 0.0f };
}

juce::MouseEvent leftButtonEventAt (juce::Component& component, juce::Point<float> local,
                                    std::optional<juce::Point<float>> downAt)
{
    return mouseEventAt (component, local, juce::ModifierKeys::leftButtonModifier, 1, downAt);
}

void sendWindowMouse (juce::Component& component, juce::Point<int> local, juce::ModifierKeys mods)
{
    auto* window = component.getTopLevelComponent();
    auto* peer = window->getPeer();

    if (peer == nullptr)
        throw std::runtime_error ("the component is not on the desktop");

    // JUCE asks the system where the pointer is (a button's "mouse over", for one), so the
    // real pointer goes there too before the event arrives.
    juce::Desktop::setMousePosition (component.localPointToGlobal (local));

    // The peer expects coordinates of the top-level window, hence the conversion. JUCE derives
    // presses and releases from changes in `mods` between calls: none, left, none makes a click.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            window->getLocalPoint (&component, local).toFloat(), mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

//==============================================================================
juce::Colour over (juce::Colour background, juce::Colour paint)
{
    return background.overlaidWith (paint);
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // Alpha is ignored. For (10, 20, 30) and (12, 15, 30) the differences are 2, 5 and 0, so the
    // result is 5.
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (colourDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (false) << " is not within "
                                         << tolerance << " of " << expected.toDisplayString (false);
}

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    // Pixels outside an image read as transparent black, which would wrongly match dark colours,
    // so the area is clipped first.
    const auto clipped = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            count += colourDistance (image.getPixelAt (x, y), colour) <= tolerance ? 1 : 0;

    return count;
}

juce::Colour mostCommonColour (const juce::Image& image, juce::Rectangle<int> area, int minimumBrightness)
{
    const auto clipped = area.getIntersection (image.getBounds());
    std::map<juce::uint32, int> histogram;

    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
    {
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue()) >= minimumBrightness)
                ++histogram[pixel.getARGB()];
        }
    }

    // Reached when the area misses the image or no pixel is bright enough; max_element would then
    // return an iterator that must not be dereferenced.
    if (histogram.empty())
        return juce::Colours::transparentBlack;

    // The map is ordered by ARGB value and max_element keeps the first maximum, so a tie always
    // goes to the lower value: with equal counts, opaque black wins over opaque white.
    const auto mostCommon = std::max_element (histogram.begin(), histogram.end(),
                                              [] (const auto& a, const auto& b) { return a.second < b.second; });
    return juce::Colour (mostCommon->first);
}

int countDetailPixels (const juce::Image& image, juce::Rectangle<int> area, int tolerance)
{
    const auto clipped = area.getIntersection (image.getBounds());
    // The background is assumed to cover more pixels than any other single colour. With 400
    // background and 32 clearly different pixels in a 24 x 18 area, the count is 32.
    const auto base = mostCommonColour (image, clipped);
    int count = 0;

    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            count += colourDistance (image.getPixelAt (x, y), base) > tolerance ? 1 : 0;

    return count;
}

Canvas::Canvas (int logicalWidth, int logicalHeight, float magnification, juce::Colour background,
                const std::function<void (juce::Graphics&)>& draw)
    : image (juce::Image::ARGB, juce::roundToInt ((float) logicalWidth * magnification),
             juce::roundToInt ((float) logicalHeight * magnification), true),
      scale (magnification)
{
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
}

juce::Colour Canvas::at (float x, float y) const
{
    // At scale 8, point (2.5, 1) reads pixel (20, 8). Rounding down sends slightly negative points
    // outside the image instead of onto pixel 0.
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}

//==============================================================================
GestureCounter::GestureCounter (juce::AudioProcessor& processorToWatch)
    : processor (processorToWatch)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

GestureCounter::~GestureCounter()
{
    // The processor is used again here, so it must outlive the counter.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

int GestureCounter::begins (const juce::String& parameterId) const
{
    const auto found = counts.find (parameterId);
    // An id with no gestures so far gives 0 and adds no entry to the map.
    return found != counts.end() ? found->second.first : 0;
}

int GestureCounter::ends (const juce::String& parameterId) const
{
    const auto found = counts.find (parameterId);
    return found != counts.end() ? found->second.second : 0;
}

void GestureCounter::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Parameters without an id cannot be keyed and are ignored; an index out of range gives null
    // and ends the same way.
    auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[parameterIndex]);

    if (parameter == nullptr)
        return;

    auto& count = counts[parameter->paramID];
    ++(gestureIsStarting ? count.first : count.second);
}

//==============================================================================
void expectOpenedEditorLooksRight (const juce::Image& image)
{
    // The coordinates below only fit an unscaled canvas. A failed ASSERT leaves this function
    // alone; the calling test carries on.
    ASSERT_EQ (image.getWidth(), OrvaneEditor::canvasWidth);
    ASSERT_EQ (image.getHeight(), OrvaneEditor::canvasHeight);

    // Rows are sampled at their centres as a fraction of the height: row 300 is 300.5 / 720, about
    // 0.417 of the way from the top colour to the bottom one.
    const auto window = juce::ColourGradient::vertical (juce::Colour (0xFF11111F), 0.0f, juce::Colour (0xFF0A0A14), 720.0f);

    struct Place
    {
        const char* name;
        int x, y;
        juce::Colour expected;
    };

    const Place places[] {
        { "header band", 250, 20, juce::Colour (0xFF080814) },
        { "header rule", 250, 36, over (window.getColourAtPosition (36.5 / 720.0), paletteAccentDim.withAlpha (0.35f)) },
        { "window right of the spectrogram", 1146, 300, window.getColourAtPosition (300.5 / 720.0) },
        { "footer band", 20, 705, juce::Colour (0xFF0A0A16) },
        { "footer separator", 345, 650, over (juce::Colour (0xFF0A0A16), paletteOutline.withAlpha (0.45f)) },
        { "focus panel", 15, 570, palettePanel },
        { "idle header button", 649, 18, juce::Colour (0xFF141426) },
    };

    for (const auto& place : places)
        EXPECT_TRUE (colourNear (image.getPixelAt (place.x, place.y), place.expected, 3)) << place.name;

    struct TextArea
    {
        const char* name;
        juce::Rectangle<int> area;
        int minimumPixels;
    };

    // Each area is x, y, width and height, followed by the fewest pixels that must stand out from
    // its most common colour. Short signs such as "..." need far fewer than words.
    const TextArea texts[] {
        { "title", { 12, 2, 150, 28 }, 120 },
        { "section title", { 28, 346, 200, 18 }, 80 },
        { "<", { 302, 9, 24, 18 }, 8 },
        { "Save", { 648, 9, 46, 18 }, 35 },
        { "RND", { 702, 9, 38, 18 }, 35 },
        { "A", { 750, 9, 28, 18 }, 10 },
        { "Copy", { 786, 9, 44, 18 }, 35 },
        { "?", { 974, 9, 26, 18 }, 6 },
        { "Undo", { 1012, 9, 41, 18 }, 35 },
        { "Redo", { 1060, 9, 41, 18 }, 35 },
        { "...", { 1110, 9, 26, 18 }, 4 },
    };

    for (const auto& text : texts)
        EXPECT_GE (countDetailPixels (image, text.area), text.minimumPixels) << text.name;

    // Header text is drawn in the text colour: some glyph pixels reach it.
    EXPECT_GT (countPixelsNear (image, { 1012, 9, 41, 18 }, paletteText, 40), 3);
}

//==============================================================================
EditorFixture::EditorFixture()
    : processor (*audio.processor),
      editor (makeEditor (processor, ownedEditor))
{
}

EditorFixture::~EditorFixture()
{
    // Runs before the members are destroyed, while the processor is still there to be told.
    closeEditor (processor, ownedEditor);
}

void clickAt (juce::Component& component, juce::Point<int> localPoint, int clicks)
{
    // The handlers are called directly, without hit testing, so children are not considered. The
    // component must survive its own mouseDown and mouseUp.
    const auto press = mouseEventAt (component, localPoint.toFloat(), juce::ModifierKeys::leftButtonModifier, clicks);
    component.mouseDown (press);
    component.mouseUp (press.withNewPosition (press.position));

    // A double-click here is a single press and release carrying a click count of 2, followed by
    // this call, not two separate clicks.
    if (clicks == 2)
        component.mouseDoubleClick (press);
}

juce::AlertWindow* currentDialog()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

bool pressDialogButton (const juce::String& buttonText)
{
    auto* dialog = currentDialog();

    if (dialog == nullptr)
        return false;

    for (auto* child : dialog->getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == buttonText)
        {
            // triggerClick only posts the click, so nothing happens until the message loop runs
            // below.
            button->triggerClick();
            // The captured pointer is compared but never dereferenced, so the dialog may delete
            // itself. A different dialog opening in its place also counts as gone.
            return pumpUntil ([dialog] { return currentDialog() != dialog; }, 2000);
        }
    }

    return false;
}

StandInKnob::StandInKnob (OrvaneEditor& owner, int destinationIndex, juce::Rectangle<int> bounds)
    : editor (owner),
      destination (destinationIndex),
      replaced (owner.modTargets[(size_t) destinationIndex])
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The attachment gives the knob the parameter's range and current value, and links the two
    // from then on.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        owner.audioProcessor->apvts, getModDestinationInfo (destinationIndex).parameterId, knob);
    knob.dialogs = &owner.dialogs;
    knob.setBounds (bounds);
    owner.addAndMakeVisible (knob);
    knob.toFront (false);
    // `replaced` was read from the slot in the initialiser list, before this call, so the
    // destructor can put the former target back.
    owner.registerModTarget (knob, destinationIndex);
    owner.refreshModDisplay();
}

StandInKnob::~StandInKnob()
{
    // Restored before `knob` is destroyed, so the editor's table never points at a dead slider.
    // The editor must therefore outlive this object.
    editor.modTargets[(size_t) destination] = replaced;
    editor.removeChildComponent (&knob);
}

juce::Image EditorFixture::snapshot() const
{
    // At scale 1 the image has one pixel per unit of the editor's local bounds, which is what
    // expectOpenedEditorLooksRight relies on.
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
} // namespace testSupport
