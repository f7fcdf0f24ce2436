#include "FiniteParameter.h"

namespace
{
std::atomic<float>& storedValueOf (juce::AudioParameterFloat&) noexcept;
std::atomic<float>& storedValueOf (juce::AudioParameterChoice&) noexcept;
std::atomic<float>& storedValueOf (juce::AudioParameterBool&) noexcept;
std::atomic<float>& storedValueOf (juce::AudioParameterInt&) noexcept;

/** Defines storedValueOf for one parameter class: the member holding its value. JUCE keeps
    that member private; an explicit instantiation may name a private member (the language
    exempts its arguments from access checking), which is what the four lines below do. */
template <typename Parameter, std::atomic<float> Parameter::* member>
struct StoredValueAccess
{
    friend std::atomic<float>& storedValueOf (Parameter& parameter) noexcept { return parameter.*member; }
};

template struct StoredValueAccess<juce::AudioParameterFloat, &juce::AudioParameterFloat::value>;
template struct StoredValueAccess<juce::AudioParameterChoice, &juce::AudioParameterChoice::value>;
template struct StoredValueAccess<juce::AudioParameterBool, &juce::AudioParameterBool::value>;
template struct StoredValueAccess<juce::AudioParameterInt, &juce::AudioParameterInt::value>;
} // namespace

// Each stores what JUCE's own setValue stores: the plain value of the normalised one (snapped
// to the range's step), or for a switch the normalised value itself.
void finiteParameterStore::store (juce::AudioParameterFloat& parameter, float normalisedValue) noexcept
{
    storedValueOf (parameter) = parameter.convertFrom0to1 (normalisedValue);
}

void finiteParameterStore::store (juce::AudioParameterChoice& parameter, float normalisedValue) noexcept
{
    storedValueOf (parameter) = parameter.convertFrom0to1 (normalisedValue);
}

void finiteParameterStore::store (juce::AudioParameterBool& parameter, float normalisedValue) noexcept
{
    storedValueOf (parameter) = normalisedValue;
}

void finiteParameterStore::store (juce::AudioParameterInt& parameter, float normalisedValue) noexcept
{
    storedValueOf (parameter) = parameter.convertFrom0to1 (normalisedValue);
}
