/*
 * Drives a ChainStrip with synthetic mouse and drag events and checks three results: the
 * parameters in the processor, the module numbers passed to onGroupSelected, and the pixels of a
 * painted picture. The modules and cards tables hold the expected layout, and a module's position
 * in its table is the number the strip uses for it. StripFixture ties a processor, a strip and a
 * list of reported selections together. The last test repeats the card clicks inside the whole
 * editor, where a selection has to change the current page.
 */
#include "EditorTestSupport.h"

#include "editor/ChainStrip.h"
#include "editor/ThemePalette.h"
#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

using namespace testSupport;

namespace
{
constexpr int stripWidth = 1130;
constexpr int stripHeight = 64;
constexpr int ledCentreY = 33;
const juce::Colour behind = paletteBackground;   // what the editor shows under the strip
const juce::Colour idleCardFill = juce::Colour (0xFF12121F).withAlpha (0.85f);
const juce::Colour hoveredCardFill { 0xFF1A1A30 };

// The order of the table below matters: the index of an entry is the module number given to
// setSelectedModule and reported by onGroupSelected, so a new entry in the middle shifts the ones
// after it.
struct Module
{
    const char* label;
    const char* enableId;
    // The first light of a four-module card sits 35 pixels from the card's left edge and the next
    // ones 58 apart, so the second card has 252 + 35 = 287, then 345, 403 and 461. In the
    // two-module card the offsets are 33 and 88.
    int ledCentreX;   // at the editor's width of 1130
    juce::Colour colour;
};

// Cards at x 0, 252, 504, 634 and 886; chips 58 pixels wide (55 in the two-module card).
const Module modules[] {
    { "LOOP", paramIds::looperActive, 35, paletteGroupCapture },
    { "FRZ", paramIds::freezeActive, 93, paletteGroupCapture },
    { "SHIFT", paramIds::shiftEnable, 151, paletteGroupPitch },
    { "HARM", paramIds::harmonizerEnable, 209, paletteGroupPitch },
    { "BLUR", paramIds::blurEnable, 287, paletteGroupDelay },
    { "MORPH", paramIds::morphEnable, 345, paletteGroupTexture },
    { "SCRM", paramIds::scrambleEnable, 403, paletteGroupTexture },
    { "FILT", paramIds::filterEnable, 461, paletteGroupTexture },
    { "DLY", paramIds::delayEnable, 537, paletteGroupDelay },
    { "RVB", paramIds::reverbEnable, 592, paletteGroupDelay },
    { "GATE", paramIds::gateEnable, 669, paletteGroupDynamics },
    { "COMP", paramIds::compressEnable, 727, paletteGroupDynamics },
    { "TILT", paramIds::tiltEnable, 785, paletteGroupDynamics },
    { "FRMT", paramIds::formantEnable, 843, paletteGroupPitch },
    { "STER", paramIds::stereoEnable, 921, paletteGroupStereo },
    { "DUCK", paramIds::duckerEnable, 979, paletteGroupDynamics },
    { "XSYN", paramIds::crossSynthEnable, 1037, paletteGroupTexture },
    { "RING", paramIds::ringModEnable, 1095, paletteGroupPitch },
};

struct Card
{
    const char* name;
    // Neighbouring cards are 8 pixels apart: the first ends at 244 and the next starts at 252. The
    // last ends at 886 + 244 = 1130, the strip's full width.
    int x, width;
    // A card holds the modules from this index up to the next card's first one, so the third card
    // has modules 8 and 9.
    int firstModule;
    juce::Colour colour;
};

const Card cards[] {
    { "CAPTURE & PITCH", 0, 244, 0, paletteGroupCapture },
    { "TEXTURE", 252, 244, 4, paletteGroupTexture },
    { "DELAY & REVERB", 504, 122, 8, paletteGroupDelay },
    { "DYNAMICS & COLOR", 634, 244, 10, paletteGroupDynamics },
    { "STEREO & SIDECHAIN", 886, 244, 14, paletteGroupStereo },
};

/** A point of a card that no text, light or outline covers. */
juce::Point<float> plainPartOf (const Card& card)
{
    return { (float) card.x + 10.0f, 12.0f };
}

struct StripFixture
{
    StripFixture()
    {
        strip.setSize (stripWidth, stripHeight);
        // Only records the module and does not select anything, so a selected look after a click
        // comes from the strip itself.
        strip.onGroupSelected = [this] (int module) { selections.push_back (module); };
    }

    /** The strip over the editor's background. */
    juce::Image picture()
    {
        // Drawn at magnification 1, so a pixel position in the picture equals a position in the
        // strip. paintEntireComponent includes child components.
        return Canvas (stripWidth, stripHeight, 1.0f, behind, [this] (juce::Graphics& g) { strip.paintEntireComponent (g, false); }).image;
    }

    // Calls the mouse handlers directly, so no window or real pointer is needed.
    void click (juce::Point<float> at)
    {
        strip.mouseDown (leftButtonEventAt (strip, at));
        strip.mouseUp (leftButtonEventAt (strip, at));
    }

    // Declared before the strip, which is built on this processor's parameters and must be
    // destroyed first.
    OrvaneProcessor processor;
    ChainStrip strip { processor.apvts };
    std::vector<int> selections;
};

juce::Colour cardFillOver (juce::Colour fill)
{
    // Idle cards are translucent, so their visible colour depends on what lies beneath. An opaque
    // fill such as hoveredCardFill comes out unchanged.
    return over (behind, fill);
}
} // namespace

TEST (ChainStrip, EachLightTogglesExactlyItsModuleAsOneGesture)
{
    StripFixture fixture;
    GestureCounter gestures (fixture.processor);

    for (const auto& module : modules)
    {
        SCOPED_TRACE (module.label);
        const auto before = plainValue (fixture.processor, module.enableId);

        fixture.click ({ (float) module.ledCentreX, (float) ledCentreY });

        for (const auto& other : modules)
        {
            const auto expected = &other == &module ? 1.0f - before : plainValue (fixture.processor, other.enableId);
            EXPECT_EQ (plainValue (fixture.processor, other.enableId), expected) << other.label;
        }

        // Counted before the second click below, which would add another gesture to the same
        // parameter.
        EXPECT_EQ (gestures.begins (module.enableId), 1);
        EXPECT_EQ (gestures.ends (module.enableId), 1);

        // Eight pixels right and down of the centre still hits the light. This click also puts the
        // switch back to the value it had before the loop step.
        fixture.click ({ (float) module.ledCentreX + 8.0f, (float) ledCentreY + 8.0f });   // the light's far corner
        EXPECT_EQ (plainValue (fixture.processor, module.enableId), before);
    }

    EXPECT_TRUE (fixture.selections.empty()) << "a light neither selects its card nor opens a page";
}

TEST (ChainStrip, LightsFollowTheirParametersInTheModuleColour)
{
    StripFixture fixture;
    // Both the lit and the unlit cases are set explicitly, so the test does not depend on the
    // parameters' defaults.
    setParameter (fixture.processor.apvts, paramIds::delayEnable, 1.0f);
    setParameter (fixture.processor.apvts, paramIds::stereoEnable, 1.0f);
    setParameter (fixture.processor.apvts, paramIds::looperActive, 0.0f);
    setParameter (fixture.processor.apvts, paramIds::ringModEnable, 0.0f);
    // With no card selected, the cards have the idle fill, which the colour of an unlit light is
    // blended over.
    fixture.strip.setSelectedModule (-1);

    const auto image = fixture.picture();
    // Three layers from the bottom up: the editor's background, the idle card at 85 percent and
    // the inactive colour at 60 percent.
    const auto offLight = over (cardFillOver (idleCardFill), paletteInactive.withAlpha (0.6f));

    struct Case
    {
        int module;
        bool on;
    };

    const Case cases[] { { 8, true }, { 14, true }, { 0, false }, { 17, false } };

    for (const auto& c : cases)
    {
        const auto& module = modules[c.module];
        SCOPED_TRACE (module.label);
        const auto light = image.getPixelAt (module.ledCentreX, ledCentreY);
        EXPECT_TRUE (colourNear (light, c.on ? module.colour : offLight, 3));

        // The label below the light: in the module's colour when on, dim when off.
        const juce::Rectangle<int> labelArea (module.ledCentreX - 27, 44, 54, 18);
        // The area is 54 pixels wide, less than the smallest distance of 55 between two lights, so
        // a neighbour's label area never overlaps it. Some lettering must show in either state;
        // the next check tells the colours apart.
        EXPECT_GT (countDetailPixels (image, labelArea), 8);
        EXPECT_EQ (countPixelsNear (image, labelArea, module.colour, 40) > 3, c.on);
    }
}

TEST (ChainStrip, CardsShowTheirGroupColourWhenSelected)
{
    for (const auto& card : cards)
    {
        SCOPED_TRACE (card.name);
        StripFixture fixture;
        fixture.strip.setSelectedModule (card.firstModule);
        const auto image = fixture.picture();

        // Row 1 lies on the card's top outline. The outline is translucent, so the expected colour
        // needs the selected fill beneath it here and the idle fill for the other cards.
        EXPECT_TRUE (colourNear (image.getPixelAt (card.x + 30, 1), over (cardFillOver (palettePanel), card.colour.withAlpha (0.55f)), 3));

        // The selected card's name is drawn in its colour, the others' in the dim text colour.
        const juce::Rectangle<int> nameArea (card.x + 6, 0, card.width - 12, 20);
        EXPECT_GT (countPixelsNear (image, nameArea, card.colour, 40), 10);

        for (const auto& other : cards)
        {
            if (&other == &card)
                continue;

            EXPECT_TRUE (colourNear (image.getPixelAt (other.x + 30, 1), over (cardFillOver (idleCardFill), paletteOutline.withAlpha (0.5f)), 3)) << other.name;
            EXPECT_GT (countDetailPixels (image, { other.x + 6, 0, other.width - 12, 20 }), 10) << other.name;
        }
    }
}

TEST (ChainStrip, SetSelectedModuleSelectsTheCardHoldingIt)
{
    struct Case
    {
        int module;
        int card;   // -1: none
    };

    // Takes the first or last module of each card, where an error of one would pick the neighbour,
    // then numbers outside the table: -1 below it, and 18 and 21 past the last index, 17.
    const Case cases[] { { 7, 1 }, { 13, 3 }, { 8, 2 }, { 17, 4 }, { 0, 0 }, { -1, -1 }, { 18, -1 }, { 21, -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.module);
        // A new strip for each case, so a card selected by the previous case cannot remain lit.
        StripFixture fixture;
        fixture.strip.setSelectedModule (c.module);
        const auto image = fixture.picture();

        for (int card = 0; card < (int) std::size (cards); ++card)
        {
            const auto fill = card == c.card ? palettePanel : idleCardFill;
            const auto point = plainPartOf (cards[card]).toInt();
            EXPECT_TRUE (colourNear (image.getPixelAt (point.x, point.y), cardFillOver (fill), 2)) << cards[card].name;
        }
    }
}

TEST (ChainStrip, ClickingACardSelectsItAndOpensItsFirstPage)
{
    StripFixture fixture;

    for (const auto& card : cards)
    {
        SCOPED_TRACE (card.name);
        fixture.selections.clear();
        fixture.click (plainPartOf (card));
        // Near the lower right corner, clear of the lights: for the first card at (240, 60). A
        // selected card reports its first module again when clicked, hence two equal entries
        // below.
        fixture.click ({ (float) card.x + (float) card.width - 4.0f, 60.0f });   // again, already selected

        EXPECT_EQ (fixture.selections, (std::vector<int> { card.firstModule, card.firstModule }));
        const auto point = plainPartOf (card).toInt();
        EXPECT_TRUE (colourNear (fixture.picture().getPixelAt (point.x, point.y), cardFillOver (palettePanel), 2));
    }

    fixture.selections.clear();

    // Each x lies in one of the 8-pixel gaps, for example 246 between 244 and 252.
    for (const auto gap : { 246.0f, 500.0f, 630.0f, 882.0f })
        fixture.click ({ gap, 30.0f });

    EXPECT_TRUE (fixture.selections.empty()) << "the gaps between cards belong to no card";
}

TEST (ChainStrip, HoveredCardLooksHoveredOnlyWhileNotSelected)
{
    StripFixture fixture;
    fixture.strip.setSelectedModule (8);

    struct Case
    {
        int card;
        juce::Colour fill;
    };

    // Module 8 selects card 2, so cards 1 and 4 can look hovered, while card 2 keeps the selected
    // fill both under the pointer and after it leaves.
    const Case cases[] { { 1, hoveredCardFill }, { 4, hoveredCardFill }, { 2, palettePanel } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (cards[c.card].name);
        const auto point = plainPartOf (cards[c.card]);
        fixture.strip.mouseMove (leftButtonEventAt (fixture.strip, point));
        EXPECT_TRUE (colourNear (fixture.picture().getPixelAt ((int) point.x, (int) point.y), cardFillOver (c.fill), 2));
        EXPECT_EQ (fixture.strip.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

        fixture.strip.mouseExit (leftButtonEventAt (fixture.strip, point));
        const auto unhovered = c.fill == palettePanel ? palettePanel : idleCardFill;
        EXPECT_TRUE (colourNear (fixture.picture().getPixelAt ((int) point.x, (int) point.y), cardFillOver (unhovered), 2));
    }
}

TEST (ChainStrip, DraggingASourceOverACardOpensItsPagesOnce)
{
    StripFixture fixture;
    fixture.strip.onGroupSelected = [&] (int module)
    {
        fixture.selections.push_back (module);
        fixture.strip.setSelectedModule (module);   // as the editor's page selection does
    };

    // Stands in as the component the drag started from; SourceDetails holds a reference to a
    // source component besides the description and position.
    juce::Component chip;
    const auto drag = [&] (const juce::var& description, float x, float y)
    {
        return juce::DragAndDropTarget::SourceDetails (description, &chip, { (int) x, (int) y });
    };

    EXPECT_FALSE (fixture.strip.isInterestedInDragSource (drag ("", 520.0f, 30.0f)));
    EXPECT_TRUE (fixture.strip.isInterestedInDragSource (drag ("lfo1", 520.0f, 30.0f)));

    fixture.strip.itemDragMove (drag ("lfo1", 100.0f, 30.0f));    // over the card already selected
    fixture.strip.itemDragMove (drag ("lfo1", 520.0f, 30.0f));    // onto "DELAY & REVERB"
    fixture.strip.itemDragMove (drag ("lfo1", 600.0f, 50.0f));    // on within it
    fixture.strip.itemDragMove (drag ("lfo1", 630.0f, 30.0f));    // the gap after it
    fixture.strip.itemDropped (drag ("lfo1", 600.0f, 30.0f));

    // The positions 520 and 600 both lie in the card from 504 to 626. Reporting every move, or the
    // drop as well, would give more than one 8.
    EXPECT_EQ (fixture.selections, std::vector<int> { 8 });
    EXPECT_EQ (plainValue (fixture.processor, paramIds::delayEnable), defaultPlainValue (fixture.processor, paramIds::delayEnable));
}

TEST (ChainStrip, EditorOpensTheClickedCardsPage)
{
    EditorFixture fixture;
    auto& strip = fixture.editor.chainStrip;

    for (const auto& card : cards)
    {
        SCOPED_TRACE (card.name);
        // Pressing alone opens the page; no release is sent.
        strip.mouseDown (leftButtonEventAt (strip, plainPartOf (card)));
        EXPECT_EQ (fixture.editor.currentPage, card.firstModule);
    }

    // The strip has the same size here as in the other tests, so the table's coordinates also hold
    // in the editor.
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (10, 276, 1130, 64));
}
