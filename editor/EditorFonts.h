#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The editor's typefaces, chosen at run time. Brindle draws its text in "Segoe UI" and
    "Segoe UI Light" for the title; JUCE draws nothing at all for a family that is not
    installed, so where they are missing an installed sans-serif stands in (the title in
    that family's lightest face). Message thread; the choice is made once per process. */
class EditorFonts
{
public:
    /** The family that fonts naming no typeface should use: "Segoe UI" when installed. */
    static juce::String sansSerifTypefaceName();

    /** A plain font of the given height (pixels) in the editor's sans-serif family. */
    static juce::Font plain (float heightPixels);

    /** The title font of the given height (pixels): "Segoe UI Light" italic when
        installed, otherwise the lightest face of the sans-serif family. */
    static juce::Font title (float heightPixels);

    /** A family name and a face style ("" means the family's regular face). */
    struct Face
    {
        juce::String family;
        juce::String style;
    };

    /** The body family among installed families: "Segoe UI", else the first installed
        substitute, else `juceDefaultFamily` (the family JUCE resolves its default
        sans-serif to). */
    static juce::String chooseSansSerif (const juce::StringArray& installedFamilies,
                                         const juce::String& juceDefaultFamily);

    /** The title face: "Segoe UI Light" (italic when it has an italic face) when
        installed, else the lightest style of `bodyFamily` that `stylesOf` lists
        (a light italic before a light upright), else `bodyFamily` regular. */
    static Face chooseTitleFace (const juce::StringArray& installedFamilies,
                                 const std::function<juce::StringArray (const juce::String&)>& stylesOf,
                                 const juce::String& bodyFamily);
};
