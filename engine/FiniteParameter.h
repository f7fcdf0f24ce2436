#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <type_traits>

/** Stores a normalised value into a parameter the way its own JUCE setValue stores it.
    JUCE keeps setValue private, so a subclass that overrides it cannot call it. Any thread,
    no allocation. */
namespace finiteParameterStore
{
void store (juce::AudioParameterFloat& parameter, float normalisedValue) noexcept;
void store (juce::AudioParameterChoice& parameter, float normalisedValue) noexcept;
void store (juce::AudioParameterBool& parameter, float normalisedValue) noexcept;
void store (juce::AudioParameterInt& parameter, float normalisedValue) noexcept;
} // namespace finiteParameterStore

/** A JUCE parameter (float, choice, bool or int) that keeps the last finite value it held
    when handed NaN or an infinity.

    JUCE's VST3 wrapper passes a host's value to setValueNotifyingHost unchecked, and the
    range's clamp lets NaN through, so one bad automation point would reach the sound, the
    editor and the saved project. Ids, ranges, defaults, texts and normalisation are the
    base class's own. setValue runs on whatever thread the host uses; it never allocates. */
template <typename Base>
class FiniteParameter final : public Base
{
public:
    using Base::Base;

    void setValue (float newValue) noexcept override
    {
        if (! std::isfinite (newValue))
            return;

        finiteParameterStore::store (*this, newValue);

        if constexpr (std::is_same_v<Base, juce::AudioParameterChoice>)
            this->valueChanged (this->getIndex());
        else
            this->valueChanged (this->get());
    }
};
