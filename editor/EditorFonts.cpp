#include "EditorFonts.h"

namespace
{
const char* const designFamily = "Segoe UI";
const char* const designTitleFamily = "Segoe UI Light";

// Tried in order when "Segoe UI" is missing: open designs of a similar cut first, then
// DejaVu Sans, which the install script provides and most Linux systems carry.
const char* const substituteFamilies[] { "Selawik", "Open Sans", "Noto Sans", "DejaVu Sans", "Liberation Sans" };

// Light faces as FreeType names them, lightest italic before upright; the title is
// italic by design, but a light weight matters more than the slant.
const char* const lightStyles[] { "Light Italic", "Light Oblique", "ExtraLight Italic", "ExtraLight Oblique",
                                  "Light", "ExtraLight", "Extra Light", "Thin Italic", "Thin" };

juce::String installedSpelling (const juce::StringArray& names, const juce::String& wanted)
{
    const auto index = names.indexOf (wanted, true);
    return index >= 0 ? names[index] : juce::String();
}

juce::String juceDefaultSansSerifFamily()
{
    const juce::Font font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
    const auto typeface = juce::Font::getDefaultTypefaceForFont (font);
    return typeface != nullptr ? typeface->getName() : juce::String();
}

const juce::StringArray& installedFamilies()
{
    static const auto names = juce::Font::findAllTypefaceNames();
    return names;
}

const EditorFonts::Face& titleFace()
{
    static const auto face = EditorFonts::chooseTitleFace (installedFamilies(),
                                                           [] (const juce::String& family) { return juce::Font::findAllTypefaceStyles (family); },
                                                           EditorFonts::sansSerifTypefaceName());
    return face;
}
} // namespace

juce::String EditorFonts::sansSerifTypefaceName()
{
    static const auto name = chooseSansSerif (installedFamilies(), juceDefaultSansSerifFamily());
    return name;
}

juce::Font EditorFonts::plain (float heightPixels)
{
    return juce::Font (sansSerifTypefaceName(), heightPixels, juce::Font::plain);
}

juce::Font EditorFonts::title (float heightPixels)
{
    const auto& face = titleFace();

    if (face.style.isEmpty())
        return juce::Font (face.family, heightPixels, juce::Font::plain);

    return juce::Font (face.family, face.style, heightPixels);
}

juce::String EditorFonts::chooseSansSerif (const juce::StringArray& families, const juce::String& juceDefaultFamily)
{
    if (auto name = installedSpelling (families, designFamily); name.isNotEmpty())
        return name;

    for (auto* substitute : substituteFamilies)
        if (auto name = installedSpelling (families, substitute); name.isNotEmpty())
            return name;

    // JUCE's own pick among the installed sans-serif families; with no font installed
    // at all nothing can draw text, and JUCE's placeholder name is as good as any.
    return juceDefaultFamily.isNotEmpty() ? juceDefaultFamily : juce::Font::getDefaultSansSerifFontName();
}

EditorFonts::Face EditorFonts::chooseTitleFace (const juce::StringArray& families,
                                                const std::function<juce::StringArray (const juce::String&)>& stylesOf,
                                                const juce::String& bodyFamily)
{
    if (auto name = installedSpelling (families, designTitleFamily); name.isNotEmpty())
    {
        const auto styles = stylesOf (name);
        return { name, styles.contains ("Italic", true) ? styles[styles.indexOf ("Italic", true)] : juce::String() };
    }

    const auto styles = stylesOf (bodyFamily);

    for (auto* light : lightStyles)
        if (const auto index = styles.indexOf (light, true); index >= 0)
            return { bodyFamily, styles[index] };

    return { bodyFamily, {} };
}
