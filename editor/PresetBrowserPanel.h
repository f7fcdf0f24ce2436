#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The preset browser's centred panel: a rounded card behind the browser's widgets. It
    takes every click inside it, so only the darkened area around it closes the browser. */
class PresetBrowserPanel : public juce::Component
{
public:
    PresetBrowserPanel() = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserPanel)
};
