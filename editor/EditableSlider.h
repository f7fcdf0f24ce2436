#pragma once

#include "DialogOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** A knob of the editor: a rotary slider bound to one parameter, which may also be the
    destination of a modulation route. It takes source chips dropped on it, lets the user
    drag the amount of its route from its top-right corner (a double click there removes
    the route's source), and offers a context menu and typed value entry. Named in the
    editor as `OrvaneEditor::EditableSlider`. Message thread only. */
class EditableSlider : public juce::Slider,
                       public juce::DragAndDropTarget
{
public:
    static constexpr int cornerSizePixels = 16;        // the route-amount handle at the top right
    static constexpr float amountDragPixels = 150.0f;  // an upward drag this long moves the amount by `amountDragSpan`
    static constexpr float amountDragSpan = 2.0f;
    static constexpr float fineAmountDragSpan = 0.4f;  // with Shift held

    EditableSlider();
    ~EditableSlider() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** The route parameter named `prefix` followed by the number of this knob's route
        (for example "modAmt2"), or null when the knob has no route. The knob's route is
        the first route whose source is not "None" and whose destination is this knob's. */
    juce::RangedAudioParameter* findModRoute (const juce::String& prefix) const;

    /** The asynchronous menu "Reset to default" / "Enter value...". */
    void showContextMenu();

    /** A window in which the user types a value, read through the knob's text conversion. */
    void showValueEntry();

    /** Writes a parameter's plain value as one host gesture (begin, set, end); a missing
        parameter is skipped. Choice parameters take their index. */
    static void setParameterAsGesture (juce::AudioProcessorValueTreeState&, const juce::String& parameterId,
                                       float plainValue);

    std::function<void (const juce::String&)> onModSourceDropped;   // called with a dropped source identifier
    juce::AudioProcessorValueTreeState* apvts = nullptr;            // for the route look-ups; null = no routes
    int modDestination = 0;                                         // ModDestination 1..27; 0 = not a destination
    juce::RangedAudioParameter* amountDragParameter = nullptr;      // route amount being dragged, else null
    float dragStartAmount = 0.0f;                                   // route amount (-1..1) when the drag began
    float dragStartY = 0.0f;                                        // mouse y (pixels, knob space) when it began
    juce::Label caption;                                            // shown under the knob, a child of the editor
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    /** Where the value-entry window goes, so that it closes with the editor; the editor
        sets it. Without one no window opens. */
    DialogOwner* dialogs = nullptr;

private:
    bool contextMenuOpen = false;   // the context menu shows; the destructor closes it

    /** The number (1..4) of this knob's route, or 0 when it has none. */
    int findRouteNumber() const;

    bool isInCorner (juce::Point<int> position) const noexcept;

    /** Sets the knob's value as one host gesture (reset and typed values). */
    void setValueAsGesture (double newValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableSlider)
};
