/*
 * Limits the editor's zoom to the display and offers it in the settings menu. Two factors stay
 * apart, uiScale from the user and hostScale from the host, and applyTransform hands their product
 * to JUCE, so a change of either goes through it. Menu callbacks may come after the editor is
 * gone, so they reach it through a SafePointer; a zoom choice ends in setUiScale.
 */
#include "OrvaneEditor.h"

#include "processor/OrvaneProcessor.h"

#include <cmath>

namespace
{
constexpr float smallestZoom = 0.7f;
constexpr float largestZoom = 2.0f;
constexpr int screenMarginPixels = 24;
// The choices lie at least 0.15 apart, so a tolerance of 0.05 ticks one of them at most.
constexpr float tickTolerance = 0.05f;
constexpr int menuMinimumWidth = 140;

struct ZoomChoice
{
    const char* text;
    float factor;
};

constexpr ZoomChoice zoomChoices[] {
    { "70%", 0.7f }, { "85%", 0.85f }, { "100%", 1.0f }, { "125%", 1.25f }, { "150%", 1.5f },
};
} // namespace

//==============================================================================
void OrvaneEditor::setUiScale (float wanted)
{
    // A NaN would pass through jlimit, since comparisons with it are false, so non-finite input
    // becomes 1.0 first.
    const auto clamped = juce::jlimit (smallestZoom, largestZoom, std::isfinite (wanted) ? wanted : 1.0f);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    const auto onScreen = getScreenBounds();

    // Without a size on screen the centre says nothing about the display, so the primary one is
    // used.
    if (onScreen.getWidth() > 0 && onScreen.getHeight() > 0)
        display = displays.getDisplayForPoint (onScreen.getCentre());

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    auto factor = clamped;

    if (display != nullptr)
    {
        // The window's size on screen is the zoom times the host's scale, so the limit
        // applies to that product.
        const auto area = display->userArea;
        // On a 1440 x 900 user area at host scale 1 the width allows 1416 / 1150 = 1.23 and the
        // height 876 / 720 = 1.22, so a wanted 1.5 becomes about 1.22. At host scale 2 the limit
        // halves to 0.61.
        const auto limit = juce::jmin ((float) (area.getWidth() - screenMarginPixels) / (float) canvasWidth,
                                       (float) (area.getHeight() - screenMarginPixels) / (float) canvasHeight)
                         / hostScale;
        // The floor is applied last and wins over the display's limit: 0.61 still gives 0.7.
        factor = juce::jmax (smallestZoom, juce::jmin (limit, clamped));
    }

    uiScale = factor;
    applyTransform();
    // The limited factor is stored, not the wanted one; the editor's constructor loads it to
    // restore the zoom.
    audioProcessor->editorScale.exchange (factor);
}

void OrvaneEditor::setScaleFactor (float newScale)
{
    hostScale = newScale > 0.0f && std::isfinite (newScale) ? newScale : 1.0f;
    applyTransform();
}

void OrvaneEditor::applyTransform()
{
    // Through the editor's own scale factor, so that the transform it expects on every
    // move or resize is the one in place.
    juce::AudioProcessorEditor::setScaleFactor (uiScale * hostScale);
}

//==============================================================================
juce::PopupMenu OrvaneEditor::createSettingsMenu()
{
    juce::PopupMenu zoom;

    for (const auto& choice : zoomChoices)
    {
        const auto factor = choice.factor;
        zoom.addItem (choice.text, true, std::abs (uiScale - factor) < tickTolerance,
                      [safeThis = juce::Component::SafePointer<OrvaneEditor> (this), factor]
                      {
                          if (safeThis != nullptr)
                              safeThis->setUiScale (factor);
                      });
    }

    juce::PopupMenu menu;
    // Rounded, since the display limit can leave uiScale between the choices: 1.2167 reads 122%,
    // with the 125% item ticked.
    menu.addSubMenu ("Zoom (" + juce::String ((int) std::lround (uiScale * 100.0f)) + "%)", zoom, true);
    menu.addSeparator();
    menu.addItem ("About Brindle", [safeThis = juce::Component::SafePointer<OrvaneEditor> (this)]
    {
        if (safeThis != nullptr)
            safeThis->showAboutBox();
    });

    return menu;
}

void OrvaneEditor::showSettingsMenu()
{
    // The menu's window is deleted after the editor when the editor closes with it open;
    // the callback, deleted after the window, keeps the look and feel alive until then.
    SharedLookAndFeel menuLookAndFeel;
    auto menu = createSettingsMenu();
    menu.setLookAndFeel (&menuLookAndFeel.get());

    settingsMenuOpen = true;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton).withMinimumWidth (menuMinimumWidth),
                        [safeThis = juce::Component::SafePointer<OrvaneEditor> (this), menuLookAndFeel] (int)
                        {
                            // Runs on dismissal as well as on a choice; the destructor reads the
                            // flag to decide whether to dismiss menus.
                            if (safeThis != nullptr)
                                safeThis->settingsMenuOpen = false;
                        });
}

juce::String OrvaneEditor::aboutText()
{
    return juce::String ("Brindle v") + JucePlugin_VersionString + "\n\nSpectral audio processor\n"
           "18 effects, modulation, presets\n\nby Nimbrook";
}

void OrvaneEditor::showAboutBox()
{
    auto box = std::make_unique<EditorDialog> ("Brindle", aboutText(), juce::MessageBoxIconType::NoIcon);
    box->addButton ("OK", 0);
    dialogs.show (std::move (box), {});
}
