#include "OrvaneEditor.h"

#include "EditorFonts.h"

#include "engine/OrvaneProcessor.h"

void OrvaneEditor::setupKnob (EditableSlider& knob, juce::AudioProcessorValueTreeState& parameters,
                              const juce::String& paramId, const juce::String& captionText)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setPopupDisplayEnabled (true, true, nullptr, 2000);
    knob.setName (captionText);
    knob.setTextValueSuffix ({});
    addAndMakeVisible (knob);

    knob.caption.setText (captionText, juce::dontSendNotification);
    knob.caption.setJustificationType (juce::Justification::centred);
    knob.caption.setFont (EditorFonts::plain (12.0f));
    addAndMakeVisible (knob.caption);

    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, paramId, knob);

    if (auto* parameter = parameters.getParameter (paramId))
    {
        const auto normalisedDefault = juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue());
        knob.setDoubleClickReturnValue (true, parameter->getNormalisableRange().convertFrom0to1 (normalisedDefault),
                                        juce::ModifierKeys::altModifier);
    }

    knobsById[paramId] = &knob;
}

void OrvaneEditor::refreshEffectPageTexts()
{
}
