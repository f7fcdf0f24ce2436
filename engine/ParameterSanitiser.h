#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Gives every "PARAM" child of a parameter tree whose value is not a finite number
    its parameter's default value (plain units), so a damaged state or preset can
    never carry NaN or infinity into a parameter. Message thread. */
void replaceNonFiniteValues (juce::ValueTree& parameterTree, juce::AudioProcessorValueTreeState& apvts);
