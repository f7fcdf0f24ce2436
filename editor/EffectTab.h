#pragma once

#include "ThemePalette.h"

#include <juce_core/juce_core.h>

/** One row of the editor's page table: the page's card label, the module's name (the
    text of its bypass dot), the identifier of its on/off parameter (empty for the
    modulation pages) and its colour. */
struct EffectTab
{
    juce::String label;
    juce::String name;
    juce::String enableParamID;
    juce::Colour colour = paletteAccent;
};
