/*
 * Draws the effect chain as cards of module chips, each with a light, and turns clicks into
 * parameter changes or page selections. Parameter attachments write each enable value into a
 * shared array and repaint that chip, and paint reads the array. A click on a light goes out
 * through the same attachment, so the picture changes only once the parameter reports back. A
 * click elsewhere on a card selects it and tells the owner through onGroupSelected, while
 * setSelectedModule brings a selection in from outside without calling back. Painting, hit tests
 * and partial repaints share the same bounds methods, so they agree.
 */
#include "ChainStrip.h"

#include "EditorFonts.h"
#include "ThemePalette.h"

#include "engine/ParameterIds.h"

#include <cmath>

namespace
{
constexpr int cardGapPixels = 8;          // between two cards; four gaps use 32 pixels
constexpr int chipInsetPixels = 6;        // chips start this far inside their card
constexpr int chipTopPixels = 20;         // the card's name lies above
constexpr float ledAreaPixels = 18.0f;    // clickable square round a light
constexpr int ledAreaTopPixels = 24;
// This is the middle of the clickable square, 24 + 18 / 2 = 33. The three values have to change
// together, or the drawn light moves away from the area that reacts to it.
constexpr int ledCentreYPixels = 33;
constexpr int labelOffsetPixels = 24;     // module label below the chip's top
constexpr float cardCornerPixels = 6.0f;

const juce::Colour hoveredCardFill { 0xFF1A1A30 };
const juce::Colour idleCardFill { 0xFF12121F };
} // namespace

// The groups refer to modules by position, with both ends included, so moving or adding a module
// means adjusting the ranges. They must run in order without holes, because a card's place is
// worked out from its first index as the number of modules before it.
ChainStrip::ChainStrip (juce::AudioProcessorValueTreeState& parameterTree)
    : parameters (parameterTree),
      modules { {
          { "LOOP", paramIds::looperActive, paletteGroupCapture },
          { "FRZ", paramIds::freezeActive, paletteGroupCapture },
          { "SHIFT", paramIds::shiftEnable, paletteGroupPitch },
          { "HARM", paramIds::harmonizerEnable, paletteGroupPitch },
          { "BLUR", paramIds::blurEnable, paletteGroupDelay },
          { "MORPH", paramIds::morphEnable, paletteGroupTexture },
          { "SCRM", paramIds::scrambleEnable, paletteGroupTexture },
          { "FILT", paramIds::filterEnable, paletteGroupTexture },
          { "DLY", paramIds::delayEnable, paletteGroupDelay },
          { "RVB", paramIds::reverbEnable, paletteGroupDelay },
          { "GATE", paramIds::gateEnable, paletteGroupDynamics },
          { "COMP", paramIds::compressEnable, paletteGroupDynamics },
          { "TILT", paramIds::tiltEnable, paletteGroupDynamics },
          { "FRMT", paramIds::formantEnable, paletteGroupPitch },
          { "STER", paramIds::stereoEnable, paletteGroupStereo },
          { "DUCK", paramIds::duckerEnable, paletteGroupDynamics },
          { "XSYN", paramIds::crossSynthEnable, paletteGroupTexture },
          { "RING", paramIds::ringModEnable, paletteGroupPitch },
      } },
      groups { {
          { 0, 3, "CAPTURE & PITCH", paletteGroupCapture },
          { 4, 7, "TEXTURE", paletteGroupTexture },
          { 8, 9, "DELAY & REVERB", paletteGroupDelay },
          { 10, 13, "DYNAMICS & COLOR", paletteGroupDynamics },
          { 14, 17, "STEREO & SIDECHAIN", paletteGroupStereo },
      } }
{
    setInterceptsMouseClicks (true, false);

    // The strip changes only when a light, the selection or the hover changes, while the
    // window around it may repaint often: keep its picture.
    setBufferedToImage (true);

    for (int module = 0; module < numModules; ++module)
    {
        auto* parameter = parameters.getParameter (modules[(size_t) module].enableParamId);

        // A module without a parameter keeps an empty attachment slot, which mouseDown checks
        // before use.
        if (parameter == nullptr)
            continue;

        // The module index is captured by value because the loop variable is gone when the
        // callback runs. The attachments belong to the strip, so the captured this stays valid as
        // long as they can call it.
        enableAttachments[(size_t) module] = std::make_unique<juce::ParameterAttachment> (*parameter, [this, module] (float value)
        {
            enableValues[(size_t) module] = value;
            repaint (getChipBounds (module));
        });

        // An attachment reports changes only, so without this first update the light would not
        // show the parameter's present state until it next moved. It comes after the assignment
        // above and runs the callback once.
        enableAttachments[(size_t) module]->sendInitialUpdate();
    }
}

ChainStrip::~ChainStrip() = default;

// Takes a module index and selects the card that holds it. A negative index, or one outside all
// the cards, clears the selection.
void ChainStrip::setSelectedModule (int moduleIndex)
{
    const auto group = moduleIndex < 0 ? -1 : groupOfModule (moduleIndex);

    if (group == selectedGroup)
        return;

    // The old card is marked before the index is overwritten and the new one after it, so both are
    // redrawn. Either may be -1, which repaintGroup ignores.
    repaintGroup (selectedGroup);
    selectedGroup = group;
    repaintGroup (selectedGroup);
}

//==============================================================================
juce::Rectangle<int> ChainStrip::getGroupBounds (int group) const
{
    // Cards are as wide as their share of the modules once the gaps are taken off. At a width of
    // 752 a module gets (752 - 32) / 18 = 40 pixels, so the second card, with four modules before
    // it, starts at 160 + 8 = 168 and is 160 wide.
    const auto unit = (float) (getWidth() - (numGroups - 1) * cardGapPixels) / (float) numModules;
    const auto& card = groups[(size_t) group];
    const auto before = card.first;
    const auto count = card.last - card.first + 1;

    return { juce::roundToInt ((float) before * unit) + cardGapPixels * group, 0,
             juce::roundToInt ((float) count * unit), getHeight() };
}

juce::Rectangle<int> ChainStrip::getChipBounds (int module) const
{
    const auto group = groupOfModule (module);

    if (group < 0)
        return {};

    const auto card = getGroupBounds (group);
    const auto count = groups[(size_t) group].last - groups[(size_t) group].first + 1;
    const auto k = module - groups[(size_t) group].first;
    const auto chipWidth = (float) juce::jmax (0, card.getWidth() - 2 * chipInsetPixels) / (float) count;
    // Both edges are rounded from the same multiples, so each chip ends exactly where the next
    // begins and the rounding error doesn't add up. A card 160 wide leaves 148 inside its insets,
    // which gives four chips of 37 pixels.
    const auto x0 = juce::roundToInt ((float) k * chipWidth);
    const auto x1 = juce::roundToInt ((float) (k + 1) * chipWidth);

    return { card.getX() + chipInsetPixels + x0, chipTopPixels, x1 - x0, getHeight() - chipTopPixels };
}

juce::Rectangle<float> ChainStrip::getLedBounds (int module) const
{
    const auto chip = getChipBounds (module);
    // The whole-number halving matches the one in paint, so the square stays centred on the drawn
    // light for odd chip widths too.
    const auto centreX = chip.getX() + chip.getWidth() / 2;
    return { (float) centreX - ledAreaPixels / 2.0f, (float) ledAreaTopPixels, ledAreaPixels, ledAreaPixels };
}

int ChainStrip::groupAt (juce::Point<int> position) const
{
    // The gaps between cards belong to no group, so a position there gives -1.
    for (int group = 0; group < numGroups; ++group)
        if (getGroupBounds (group).contains (position))
            return group;

    return -1;
}

int ChainStrip::groupOfModule (int moduleIndex) const
{
    for (int group = 0; group < numGroups; ++group)
        if (moduleIndex >= groups[(size_t) group].first && moduleIndex <= groups[(size_t) group].last)
            return group;

    return -1;
}

void ChainStrip::repaintGroup (int group)
{
    if (group >= 0 && group < numGroups)
        repaint (getGroupBounds (group));
}

//==============================================================================
void ChainStrip::paint (juce::Graphics& g)
{
    const auto height = getHeight();
    const auto nameFont = EditorFonts::plain (9.5f).boldened();
    const auto labelFont = EditorFonts::plain (9.0f);

    for (int group = 0; group < numGroups; ++group)
    {
        const auto& card = groups[(size_t) group];
        const auto bounds = getGroupBounds (group);
        const auto gx = (float) bounds.getX();
        const auto gw = (float) bounds.getWidth();
        const auto selected = group == selectedGroup;
        // Selection wins over hover, so the selected card looks the same with the mouse on it.
        const auto hovered = group == hoveredGroup && ! selected;

        const juce::Rectangle<float> fillArea (gx, 1.0f, gw, (float) juce::jmax (0, height - 2));
        // A stroke is centred on its path, so the half-pixel inset keeps a line of one pixel
        // within the fill. The limits at zero avoid negative sizes when the strip is very small.
        const juce::Rectangle<float> outlineArea (gx + 0.5f, 1.5f, juce::jmax (0.0f, gw - 1.0f), (float) juce::jmax (0, height - 3));

        if (selected)
        {
            g.setColour (palettePanel);
            g.fillRoundedRectangle (fillArea, cardCornerPixels);
            g.setColour (card.colour.withAlpha (0.55f));
            g.drawRoundedRectangle (outlineArea, cardCornerPixels, 1.5f);
        }
        else if (hovered)
        {
            g.setColour (hoveredCardFill);
            g.fillRoundedRectangle (fillArea, cardCornerPixels);
            g.setColour (card.colour.withAlpha (0.3f));
            g.drawRoundedRectangle (outlineArea, cardCornerPixels, 1.0f);
        }
        else
        {
            g.setColour (idleCardFill.withAlpha (0.85f));
            g.fillRoundedRectangle (fillArea, cardCornerPixels);
            g.setColour (paletteOutline.withAlpha (0.5f));
            g.drawRoundedRectangle (outlineArea, cardCornerPixels, 1.0f);
        }

        g.setFont (nameFont);
        g.setColour (selected ? card.colour : paletteTextDim.withAlpha (0.8f));
        g.drawText (card.name, juce::Rectangle<int> (bounds.getX() + chipInsetPixels, 0, juce::jmax (0, bounds.getWidth() - 2 * chipInsetPixels), chipTopPixels),
                    juce::Justification::centred, true);

        g.setFont (labelFont);

        for (int module = card.first; module <= card.last; ++module)
        {
            const auto& chip = modules[(size_t) module];
            // The click handler uses the same threshold, so a click always asks for the opposite
            // of what is drawn here.
            const auto on = enableValues[(size_t) module] > 0.5f;
            const auto chipBounds = getChipBounds (module);
            const auto cx = (float) (chipBounds.getX() + chipBounds.getWidth() / 2);
            const auto cy = (float) ledCentreYPixels;

            if (on)
            {
                // The light uses the module's own colour, which can differ from its card's: BLUR
                // sits on the TEXTURE card but lights in the delay colour.
                g.setColour (chip.colour.withAlpha (0.3f));
                g.fillEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f);
                g.setColour (chip.colour);
                g.fillEllipse (cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
            }
            else
            {
                g.setColour (paletteInactive.withAlpha (0.6f));
                g.fillEllipse (cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
            }

            g.setColour (on ? chip.colour : paletteTextDim.withAlpha (0.75f));
            g.drawText (chip.label,
                        juce::Rectangle<int> (chipBounds.getX(), chipBounds.getY() + labelOffsetPixels,
                                              chipBounds.getWidth(), juce::jmax (0, chipBounds.getHeight() - labelOffsetPixels)),
                        juce::Justification::centredTop, true);
        }

        if (group < numGroups - 1)
        {
            const auto nextX = (float) getGroupBounds (group + 1).getX();
            // The chevron sits halfway across the gap: with a card ending at 160 and the next
            // starting at 168, its middle is at 164.
            const auto mx = (gx + gw + nextX) / 2.0f;
            const auto my = (float) juce::jmax (0, height - 2) / 2.0f + 1.0f;

            juce::Path chevron;
            chevron.startNewSubPath (mx - 2.5f, my - 4.0f);
            chevron.lineTo (mx + 2.5f, my);
            chevron.lineTo (mx - 2.5f, my + 4.0f);

            g.setColour (paletteTextDim.withAlpha (0.5f));
            g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
}

//==============================================================================
void ChainStrip::mouseDown (const juce::MouseEvent& event)
{
    const auto group = groupAt (event.getPosition());

    if (group < 0)
        return;

    const auto& card = groups[(size_t) group];
    const auto position = event.position;

    // Lights are tested before the card itself. On chips narrower than 18 pixels the squares of
    // neighbours overlap, and the lower index then takes the click.
    for (int module = card.first; module <= card.last; ++module)
    {
        if (! getLedBounds (module).contains (position))
            continue;

        // A complete gesture lets the host see the click as one finished change. The stored value
        // is not touched here; the attachment's callback updates it.
        if (auto* attachment = enableAttachments[(size_t) module].get())
            attachment->setValueAsCompleteGesture (enableValues[(size_t) module] > 0.5f ? 0.0f : 1.0f);

        // A click on a light ends here even without an attachment, so it never changes the
        // selected card.
        return;
    }

    if (group != selectedGroup)
    {
        repaintGroup (selectedGroup);
        selectedGroup = group;
        repaintGroup (selectedGroup);
    }

    // This also runs when the card was already selected, so the owner hears of every such click.
    // It gets the index of the card's first module, not the number of the card.
    if (onGroupSelected)
        onGroupSelected (card.first);
}

void ChainStrip::mouseMove (const juce::MouseEvent& event)
{
    const auto group = groupAt (event.getPosition());

    // Moves within one card stop here, so the buffered picture is redrawn only when the hover
    // passes to another card or a gap.
    if (group == hoveredGroup)
        return;

    repaintGroup (hoveredGroup);
    hoveredGroup = group;
    setMouseCursor (group >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaintGroup (hoveredGroup);
}

void ChainStrip::mouseExit (const juce::MouseEvent&)
{
    if (hoveredGroup == -1)
        return;

    repaintGroup (hoveredGroup);
    hoveredGroup = -1;
}

bool ChainStrip::isInterestedInDragSource (const SourceDetails& details)
{
    // Any drag source with a description that isn't empty is accepted, whatever the text says.
    return details.description.toString().isNotEmpty();
}

void ChainStrip::itemDragMove (const SourceDetails& details)
{
    const auto group = groupAt (details.localPosition);

    // The editor's page selection reports the new page back through setSelectedModule.
    if (group >= 0 && group != selectedGroup && onGroupSelected)
        onGroupSelected (groups[(size_t) group].first);
}

// The page has already been turned while the drag moved over the card, so the drop has nothing
// left to do. The override has to exist because JUCE declares it pure virtual.
void ChainStrip::itemDropped (const SourceDetails&)
{
}
