#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** One row of the modulation matrix page, bound to one route: its source, its
    destination and its amount. The editor holds four, for routes 1 to 4, and binds them
    (setUp); each attachment is declared after its control, so it goes first. */
class ModMatrixRow
{
public:
    ModMatrixRow() = default;

    /** Source items, index = ModSource ("None", "LFO 1", ... "Seq"). */
    static const juce::StringArray& sourceItems();

    /** Destination items, index = ModDestination ("None", "Shift", ... "Duck Amt"). */
    static const juce::StringArray& destinationItems();

    /** Fills the combo boxes (item ID = index + 1), styles the amount slider, makes the
        three controls visible children of `parent` and binds them to "modSrc", "modDst"
        and "modAmt" of route `route` (1..4). */
    void setUp (juce::Component& parent, juce::AudioProcessorValueTreeState&, int route);

    juce::ComboBox source;
    juce::ComboBox destination;
    juce::Slider amount;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> sourceAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> destinationAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> amountAttachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMatrixRow)
};
