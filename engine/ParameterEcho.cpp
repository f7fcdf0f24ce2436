#include "ParameterEcho.h"

ParameterEcho::ParameterEcho (juce::AudioProcessor& processorToWatch)
    : processor (processorToWatch)
{
    processor.addListener (this);
}

ParameterEcho::~ParameterEcho()
{
    processor.removeListener (this);
}

void ParameterEcho::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float toldValue) noexcept
{
    auto* parameter = processor.getParameters()[parameterIndex];

    if (parameter == nullptr)
        return;

    // Told again inside this call: the listeners told before this one hear the held value
    // last, and JUCE's wrapper, which ignores what it is told while it hands a host's
    // value over, does not send the host its own value back.
    const auto held = parameter->getValue();

    if (! (toldValue == held))
        parameter->sendValueChangedMessageToListeners (held);
}
