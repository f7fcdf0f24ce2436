#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A modulation source chip of the editor's footer ("LFO 1", "LFO 2", "ENV", "SEQ"):
    a text button that a click treats as a button and a drag of 7 pixels or more turns
    into a drag of its source identifier through the parent drag container. Named in the
    editor as `OrvaneEditor::DraggableChip`. Message thread only. */
class DraggableChip : public juce::TextButton
{
public:
    static constexpr int dragThresholdPixels = 7;
    static constexpr float iconMarginPixels = 3.0f;   // how far an icon's marks may reach beyond its area

    explicit DraggableChip (const juce::String& buttonText);
    ~DraggableChip() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Carried by a drag: "lfo1", "lfo2", "env" or "seq"; empty means the chip cannot be dragged. */
    juce::String sourceId;

    /** A drag started since the last press; a drag never counts as a click. */
    bool dragging = false;

    /** Draws a small picture on the chip face into the given rectangle; empty draws none. */
    std::function<void (juce::Graphics&, juce::Rectangle<float>)> icon;

    /** Where `icon` draws, in the chip's coordinates. */
    juce::Rectangle<float> getIconArea() const noexcept;

    /** Repaints only the icon, for a picture that moves while the rest of the face stays. */
    void repaintIcon();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableChip)
};
