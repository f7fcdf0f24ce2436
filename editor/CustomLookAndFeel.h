#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keys of the component properties through which the editor tells the look and feel
    about a control's state. A missing entry means the state is not set. */
namespace propertyKeys
{
inline constexpr const char* accentColour = "accentColour"; // knobs: int, ARGB in the low 32 bits
inline constexpr const char* modPos = "modPos";             // knobs: double 0..1, modulated position
inline constexpr const char* modAmount = "modAmount";       // knobs: double -1..1, amount of the route on it
inline constexpr const char* dropHover = "dropHover";       // knobs: bool, a modulation source hovers
inline constexpr const char* active = "active";             // text buttons: bool, drawn as selected
} // namespace propertyKeys

/** The editor's look and feel: the palette's colours on JUCE's dark scheme, and the
    drawing of knobs, buttons, toggles, combo boxes and labels. Holds no state; every
    drawing call reads the control and its properties. Message thread only. */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    /** Places the text from x 8 to a clear gap before the arrow, in the combo-box font. */
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    /** A combo box's text that is too wide for its label shrinks (to a floor) before it is
        squeezed or cut, so it never reaches the arrow. */
    void drawLabel (juce::Graphics&, juce::Label&) override;

    /** Dialogs write in the editor's typeface, at JUCE's sizes (pixels). */
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    /** Angles in radians, 0 at twelve o'clock, clockwise; sliderPosProportional 0..1. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    /** Bars (the sequencer's steps) get a faint well, so an empty step still shows where it is. */
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};

/** The one look and feel of the menus and dialogs the editor opens. They may outlive the
    editor (a dialog left open, a menu window whose deletion is still pending), so each
    holds a reference: the instance is made with the first holder and deleted with the
    last. Message thread only. */
using SharedLookAndFeel = juce::SharedResourcePointer<CustomLookAndFeel>;
