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
        setState (juce::Button::buttonNormal);
        return;
    }

    juce::TextButton::mouseUp (e);
}

void DraggableChip::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    juce::TextButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (icon)
        icon (g, { 7.0f, 6.0f, 24.0f, (float) (getHeight() - 12) });
}
