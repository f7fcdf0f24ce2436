#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PresetBrowser;

/** The preset browser's category list: "All" followed by the presets' categories. A click
    chooses the category; selection changes that are not clicks do nothing. */
class PresetCategoryModel : public juce::ListBoxModel
{
public:
    explicit PresetCategoryModel (PresetBrowser& owner) : browser (&owner) {}

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

private:
    PresetBrowser* browser;   // non-owning; the browser owns this model
};
