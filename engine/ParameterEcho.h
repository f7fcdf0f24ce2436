#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Makes everyone who listens to a processor's parameters end up told the value each
    parameter holds.

    A parameter tells its listeners the value it was handed, not the value it took: a value
    its range snaps to a step (a step of 0.01 holds 0.37 when handed 0.3731), or a NaN it
    refused. A host's wrapper and the editor's controls would keep that value. Listening to
    the processor from its constructor, before any host's wrapper does, this is told last
    of everyone and then tells them all again, with the value held, whenever the two differ.
    Any thread; no allocation, no lock beyond the listener locks JUCE already takes. */
class ParameterEcho : private juce::AudioProcessorListener
{
public:
    /** Starts listening; call from the processor's constructor once its parameters exist. */
    explicit ParameterEcho (juce::AudioProcessor& processor);
    ~ParameterEcho() override;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float toldValue) noexcept override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (ParameterEcho)
};
