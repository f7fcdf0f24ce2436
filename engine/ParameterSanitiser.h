#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Gives every "PARAM" child of a parameter tree whose value is not a finite number
    its parameter's default value (plain units), so a damaged state or preset can
    never carry NaN or infinity into a parameter. Message thread. */
void replaceNonFiniteValues (juce::ValueTree& parameterTree, juce::AudioProcessorValueTreeState& apvts);

/** Builds a parameter tree of the tree state's type from a stored "Parameters" element
    (whatever the letter case of its tag), ready for replaceState: text elements, which a
    value tree cannot hold, are dropped and non-finite values take their parameter's
    default. Message thread. */
juce::ValueTree parameterTreeFromXml (const juce::XmlElement& parametersXml, juce::AudioProcessorValueTreeState& apvts);
