/*
 * Draws the corner grip and turns a drag into a zoom: mouseDown stores the starting zoom and
 * pointer position that mouseDrag measures from.
 */
#include "ResizeHandle.h"

#include "OrvaneEditor.h"
#include "ThemePalette.h"

ResizeHandle::ResizeHandle (OrvaneEditor& owner)
    : editor (&owner)
{
    setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
}

void ResizeHandle::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // A component under 4 pixels wide or high gets a zero extent here, not a negative one.
    const auto area = juce::Rectangle<float> (bounds.getX() + 2.0f, bounds.getY() + 2.0f,
                                              juce::jmax (0.0f, bounds.getWidth() - 4.0f),
                                              juce::jmax (0.0f, bounds.getHeight() - 4.0f));
    const auto right = area.getRight();
    const auto bottom = area.getBottom();

    g.setColour (paletteTextDim.withAlpha (0.5f));
    g.drawLine (right - 4.0f, bottom, right, bottom - 4.0f, 1.0f);
    g.drawLine (right - 8.0f, bottom, right, bottom - 8.0f, 1.0f);
}

void ResizeHandle::mouseDown (const juce::MouseEvent& event)
{
    dragStartScale = editor->uiScale;
    // Screen coordinates stay comparable even if zooming moves or scales this component mid-drag.
    dragStartX = event.getScreenX();
}

void ResizeHandle::mouseDrag (const juce::MouseEvent& event)
{
    // Computed from the drag's start, so steps don't accumulate: from 1.0, 230 pixels right
    // requests 1.2, 115 left 0.9.
    editor->setUiScale (dragStartScale + (float) (event.getScreenX() - dragStartX) / screenPixelsPerUnitOfZoom);
}
