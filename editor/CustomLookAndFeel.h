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
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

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
