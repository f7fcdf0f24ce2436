#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PresetBrowser;

/** The preset browser's list of the presets that pass the category and the search. A
    click loads a preset (or, in the "x" zone of a user preset, asks to delete it); a
    double-click closes the browser. Selection changes that are not clicks do nothing. */
class PresetListModel : public juce::ListBoxModel
{
public:
    explicit PresetListModel (PresetBrowser& owner) : browser (&owner) {}

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

private:
    PresetBrowser* browser;   // non-owning; the browser owns this model
};
