/*
 * Splits a press into either a click or a drag. The press clears the drag flag, movement past the
 * threshold sets it and hands the source identifier to the parent drag container, and the release
 * reads it to decide whether the button may click. Painting puts the icon on top of the face and
 * skips the text when the region being redrawn lies within the icon's surroundings.
 */
#include "DraggableChip.h"

DraggableChip::DraggableChip (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
}

DraggableChip::~DraggableChip() = default;

void DraggableChip::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    juce::TextButton::mouseDown (e);
}

void DraggableChip::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging && sourceId.isNotEmpty() && e.getDistanceFromDragStart() >= dragThresholdPixels)
    {
        dragging = true;

        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
            container->startDragging (juce::var (sourceId), this, juce::ScaledImage(), false, nullptr, &e.source);
    }

    if (! dragging)
        juce::TextButton::mouseDrag (e);
}

void DraggableChip::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        // The button saw the press but not this release, which would count as a click, so its
        // pressed look is cleared here.
        setState (juce::Button::buttonNormal);
        return;
    }

    juce::TextButton::mouseUp (e);
}

void DraggableChip::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto& chipLookAndFeel = getLookAndFeel();
    const auto iconArea = getIconArea();

    chipLookAndFeel.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId),
                                      shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // The icon moves 30 times a second; laying the text out again each time would cost
    // more than the icon itself.
    if (! (icon && iconArea.expanded (iconMarginPixels).contains (g.getClipBounds().toFloat())))
        chipLookAndFeel.drawButtonText (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (icon)
        icon (g, iconArea);
}

juce::Rectangle<float> DraggableChip::getIconArea() const noexcept
{
    return { 7.0f, 6.0f, 24.0f, (float) (getHeight() - 12) };
}

void DraggableChip::repaintIcon()
{
    // On a chip 30 pixels high this is x 4, y 3, 30 by 24: the same rectangle paintButton tests
    // the clip against.
    repaint (getIconArea().expanded (iconMarginPixels).getSmallestIntegerContainer());
}
