#pragma once

#include "ThemePalette.h"

#include <juce_core/juce_core.h>

/** One row of the editor's page table: the page's card label, the identifier of its
    on/off parameter (empty for the modulation pages) and its colour. */
struct EffectTab
{
    juce::String label;
    juce::String enableParamID;
    juce::Colour colour = paletteAccent;
};
