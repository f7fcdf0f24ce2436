#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** A knob of the editor: a rotary slider bound to one parameter. Named in the editor as
    `OrvaneEditor::EditableSlider`. */
class EditableSlider : public juce::Slider
{
public:
    EditableSlider() = default;

    /** Caption under the knob; a child of the editor, not of the knob. */
    juce::Label caption;

    /** The knob's binding to its parameter; destroyed before the slider it listens to. */
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableSlider)
};
