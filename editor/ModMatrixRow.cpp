/*
 * Builds one route's controls and ties them to its three parameters. In setUp the items must go in
 * before the attachment is made, because a ComboBoxAttachment picks its initial selection by
 * position among the items present.
 */
#include "ModMatrixRow.h"

#include "engine/ParameterIds.h"

namespace
{
constexpr int amountTextBoxWidth = 40;
constexpr int amountTextBoxHeight = 16;
} // namespace

const juce::StringArray& ModMatrixRow::sourceItems()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const juce::StringArray items { "None", "LFO 1", "LFO 2", "Env", "M1", "M2", "M3", "M4", "Seq" };
    return items;
}

const juce::StringArray& ModMatrixRow::destinationItems()
{
    // Positions run from 0 to 27 and carry the meaning, so "Duck Amt" must stay at 27.
    static const juce::StringArray items { "None", "Shift", "Gate", "Tilt", "Blur", "Scramble", "Morph", "Comp",
                                           "Dly Time", "Dly FB", "Rev Decay", "Rev Diff", "Dry/Wet", "Loop Spd",
                                           "Stereo W", "Cross Bl", "RMod Hz", "Formant", "Dly Curve", "Dly Mix",
                                           "Rev PreDly", "Rev Mix", "Harm Int", "Harm Mix", "Comp Ratio", "Filt Low",
                                           "Filt High", "Duck Amt" };
    return items;
}

void ModMatrixRow::setUp (juce::Component& parent, juce::AudioProcessorValueTreeState& apvts, int route)
{
    using Attachments = juce::AudioProcessorValueTreeState;
    // Route 3 becomes index 2. Limiting comes before the subtraction, so route 0 gives index 0
    // instead of wrapping the unsigned value.
    const auto index = (size_t) juce::jlimit (1, paramIds::numModRoutes, route) - 1;

    // IDs start at 1 because ComboBox reserves 0 for no selection. addItemList appends, so a row
    // is set up once.
    source.addItemList (sourceItems(), 1);
    parent.addAndMakeVisible (source);
    sourceAttachment = std::make_unique<Attachments::ComboBoxAttachment> (apvts, paramIds::modSrc[index], source);

    destination.addItemList (destinationItems(), 1);
    parent.addAndMakeVisible (destination);
    destinationAttachment = std::make_unique<Attachments::ComboBoxAttachment> (apvts, paramIds::modDst[index], destination);

    amount.setSliderStyle (juce::Slider::LinearHorizontal);
    amount.setTextBoxStyle (juce::Slider::TextBoxRight, false, amountTextBoxWidth, amountTextBoxHeight);
    parent.addAndMakeVisible (amount);
    amountAttachment = std::make_unique<Attachments::SliderAttachment> (apvts, paramIds::modAmt[index], amount);
}
