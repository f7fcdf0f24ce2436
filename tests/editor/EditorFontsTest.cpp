/*
 * Checks which font families and styles the editor picks, and that text set in them really shows.
 * The choosing functions take the installed families and their styles as arguments, so made-up
 * font lists can test them on any machine. The remaining tests use the machine's real fonts and
 * judge them by the ink inkPixels counts in a small image. One of them swaps JUCE's process-wide
 * default look and feel and has to put it back before it ends.
 */
#include "EditorTestSupport.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/EditorFonts.h"

namespace
{
/** Ink pixels of `text` drawn in white on black at the font's height. */
int inkPixels (const juce::Font& font, const juce::String& text)
{
    // The image starts cleared, and the inner block ends the Graphics context before the pixels
    // are read, so the drawing is finished by then.
    juce::Image image (juce::Image::RGB, 400, 80, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    }
    // The wide tolerance lets grey antialiased edges count along with full white, while the black
    // background stays out.
    return testSupport::countPixelsNear (image, image.getBounds(), juce::Colours::white, 200);
}

// A family without a row gives an empty style list, as "Segoe UI" does in the title test.
juce::StringArray stylesFrom (const std::map<juce::String, juce::StringArray>& table, const juce::String& family)
{
    const auto found = table.find (family);
    return found != table.end() ? found->second : juce::StringArray();
}
} // namespace

TEST (EditorFonts, PrefersSegoeUiAndOtherwiseAnInstalledSubstitute)
{
    struct Case
    {
        const char* name;
        juce::StringArray installed;
        const char* juceDefault;
        const char* expected;
    };

    // The default matters only when no known family is installed: "Open Sans" wins although the
    // default names DejaVu Sans, while Cantarell comes through as the default itself.
    const Case cases[] {
        { "Segoe UI when installed", { "DejaVu Sans", "Segoe UI" }, "DejaVu Sans", "Segoe UI" },
        { "the installed spelling wins", { "segoe ui" }, "DejaVu Sans", "segoe ui" },
        { "a substitute of a similar cut before DejaVu", { "DejaVu Sans", "Open Sans" }, "DejaVu Sans", "Open Sans" },
        { "DejaVu Sans on a plain Debian system", { "DejaVu Sans", "DejaVu Serif" }, "DejaVu Sans", "DejaVu Sans" },
        { "JUCE's own pick when no known family is there", { "Cantarell" }, "Cantarell", "Cantarell" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (EditorFonts::chooseSansSerif (c.installed, c.juceDefault), juce::String (c.expected));
    }

    // With no font at all nothing can draw, but the name must not be an invented family.
    EXPECT_EQ (EditorFonts::chooseSansSerif ({}, {}), juce::Font::getDefaultSansSerifFontName());
}

TEST (EditorFonts, TitleTakesALightFaceWhereverOneExists)
{
    const std::map<juce::String, juce::StringArray> styles {
        { "Segoe UI Light", { "Regular", "Italic" } },
        { "DejaVu Sans", { "Book", "Bold", "ExtraLight", "Oblique" } },
        { "Noto Sans", { "Regular", "Light", "Light Italic" } },
        { "Liberation Sans", { "Regular", "Bold", "Italic" } },
    };
    const auto stylesOf = [&] (const juce::String& family) { return stylesFrom (styles, family); };

    struct Case
    {
        const char* name;
        juce::StringArray installed;
        const char* body;
        const char* family;
        const char* style;
    };

    // A light family counts as light although its styles never say so, hence "Segoe UI Light" with
    // "Italic". Noto's "Light Italic" wins over the "Light" listed before it. Liberation Sans has
    // an italic but no light face, so the style stays empty.
    const Case cases[] {
        { "Segoe UI Light, italic", { "Segoe UI", "Segoe UI Light" }, "Segoe UI", "Segoe UI Light", "Italic" },
        { "DejaVu's extra-light face", { "DejaVu Sans" }, "DejaVu Sans", "DejaVu Sans", "ExtraLight" },
        { "a light italic before a light upright", { "Noto Sans" }, "Noto Sans", "Noto Sans", "Light Italic" },
        { "the regular face when there is no light one", { "Liberation Sans" }, "Liberation Sans", "Liberation Sans", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto face = EditorFonts::chooseTitleFace (c.installed, stylesOf, c.body);
        EXPECT_EQ (face.family, juce::String (c.family));
        EXPECT_EQ (face.style, juce::String (c.style));
    }
}

TEST (EditorFonts, ChosenFacesDrawVisibleText)
{
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (EditorFonts::sansSerifTypefaceName()))
        << EditorFonts::sansSerifTypefaceName();

    // The floor of 40 pixels only tells drawn text from blank; it doesn't judge the shape.
    EXPECT_GT (inkPixels (EditorFonts::plain (12.0f), "Undo Redo"), 40);
    EXPECT_GT (inkPixels (EditorFonts::title (25.0f), "Brindle"), 40);
    EXPECT_GT (EditorFonts::title (25.0f).getStringWidthFloat ("Brindle"), 40.0f);
}

TEST (EditorFonts, TextStaysVisibleWhenTheLookAndFeelResolvesEveryFont)
{
    // JUCE resolves fonts that name no typeface through the process's default look and
    // feel. Naming a family that is not installed there blanks every text of the module;
    // the editor's look and feel names only an installed family.
    const auto restore = [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); juce::Typeface::clearTypefaceCache(); };

    // Shows that the ink count can detect blanked text. With Segoe UI installed the family isn't
    // missing, so the step is left out.
    if (! juce::Font::findAllTypefaceNames().contains ("Segoe UI"))
    {
        juce::LookAndFeel_V4 designDefault;
        designDefault.setDefaultSansSerifTypefaceName ("Segoe UI");
        juce::LookAndFeel::setDefaultLookAndFeel (&designDefault);
        EXPECT_EQ (inkPixels (juce::Font (25.0f), "Brindle"), 0) << "the missing family no longer blanks text: revisit the fonts";
        // The default must stop pointing at designDefault before the block destroys it. Clearing
        // the typeface cache also keeps faces resolved here out of the checks below.
        restore();
    }

    CustomLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // EXPECT rather than ASSERT, so a failure still reaches restore() and later tests don't
    // inherit a dangling default.
    EXPECT_GT (inkPixels (juce::Font (25.0f), "Brindle"), 40);
    EXPECT_GT (inkPixels (juce::Font (13.0f, juce::Font::bold), "Brindle"), 20);
    restore();
}

TEST (EditorFonts, TitleIsLighterThanTheBodyFaceAtTheSameHeight)
{
    const auto body = EditorFonts::plain (25.0f);
    const auto title = EditorFonts::title (25.0f);

    // With the same family and style for both there is nothing to compare, so the test is skipped
    // rather than failed.
    if (title.getTypefaceStyle() == body.getTypefaceStyle() && title.getTypefaceName() == body.getTypefaceName())
        GTEST_SKIP() << "no light face installed for " << body.getTypefaceName();

    // The title must have less than three quarters of the body's ink: for a body of 400 pixels, at
    // most 299.
    EXPECT_LT (inkPixels (title, "Brindle"), inkPixels (body, "Brindle") * 3 / 4);
}
