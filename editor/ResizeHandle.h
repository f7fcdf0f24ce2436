#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrvaneEditor;

/** The corner grip that zooms the editor by dragging: only horizontal motion counts,
    1150 screen pixels to the right add 1.0 to the zoom factor. Named in the editor as
    `OrvaneEditor::ResizeHandle`. Message thread only. */
class ResizeHandle : public juce::Component
{
public:
    explicit ResizeHandle (OrvaneEditor& owner);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    static constexpr float screenPixelsPerUnitOfZoom = 1150.0f;

    OrvaneEditor* editor;          // non-owning: whose zoom it changes
    float dragStartScale = 1.0f;   // the editor's zoom when the current drag began
    int dragStartX = 0;            // pointer x on screen (pixels) when the current drag began

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResizeHandle)
};
