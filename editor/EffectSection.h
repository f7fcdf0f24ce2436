#pragma once

#include "ThemePalette.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/** A section of effect pages shown together: pages firstPage..lastPage, a title and a
    colour from the palette. The five sections cover the 18 effect pages in chain-strip order. */
struct EffectSection
{
    int firstPage;
    int lastPage;
    const char* title;
    juce::Colour colour;
};

inline const std::array<EffectSection, 5> effectSections { {
    { 0, 3, "CAPTURE & PITCH", paletteGroupCapture },
    { 4, 7, "TEXTURE", paletteGroupTexture },
    { 8, 9, "DELAY & REVERB", paletteGroupDelay },
    { 10, 13, "DYNAMICS & COLOR", paletteGroupDynamics },
    { 14, 17, "STEREO & SIDECHAIN", paletteGroupStereo },
} };

/** The section holding `page`; the first section for pages outside every section. */
inline const EffectSection& findEffectSection (int page) noexcept
{
    for (const auto& section : effectSections)
        if (section.firstPage <= page && page <= section.lastPage)
            return section;

    return effectSections[0];
}
