#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** A section of effect pages shown together: pages firstPage..lastPage, a title and a
    colour (ARGB). The five sections cover the 18 effect pages in chain-strip order. */
struct EffectSection
{
    int firstPage;
    int lastPage;
    const char* title;
    juce::uint32 colour;
};

inline constexpr std::array<EffectSection, 5> effectSections { {
    { 0, 3, "CAPTURE & PITCH", 0xFF00FFCC },
    { 4, 7, "TEXTURE", 0xFF44BBFF },
    { 8, 9, "DELAY & REVERB", 0xFF8866FF },
    { 10, 13, "DYNAMICS & COLOR", 0xFFFF8844 },
    { 14, 17, "STEREO & SIDECHAIN", 0xFFFF66AA },
} };

/** The section holding `page`; the first section for pages outside every section. */
inline const EffectSection& findEffectSection (int page) noexcept
{
    for (const auto& section : effectSections)
        if (section.firstPage <= page && page <= section.lastPage)
            return section;

    return effectSections[0];
}
