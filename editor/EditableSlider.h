#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A knob of the editor: a rotary slider bound to one parameter. Named in the editor as
    `OrvaneEditor::EditableSlider`. */
class EditableSlider : public juce::Slider
{
public:
    EditableSlider() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableSlider)
};
