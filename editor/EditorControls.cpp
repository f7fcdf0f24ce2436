/*
 * Builds and binds the controls of the effect pages. Tables pair each knob and bypass dot with its
 * parameter, and small helpers show the component, attach it to the parameter and set its text.
 * Order matters throughout: an attachment installs the parameter's own text functions on a knob,
 * so custom formatting has to follow it, and the bypass dots can only be hidden after binding has
 * made them visible. Some knobs display times that depend on the audio thread's frame size and
 * sample rate; their text functions read both on each call, and refreshEffectPageTexts redraws the
 * text when either has changed.
 */
#include "OrvaneEditor.h"

#include "EditorFonts.h"
#include "ThemePalette.h"
#include "ValueFormatting.h"

#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

namespace
{
constexpr float captionFontHeight = 12.0f;
constexpr float comboLabelFontHeight = 12.0f;
constexpr int popupHoverTimeoutMs = 2000;

/** The frame geometry the audio thread runs at now; sample rate 0 before the first prepare. */
valueFormatting::FrameGeometry frameGeometryOf (const SpectralChain& chain) noexcept
{
    // These are two separate loads, so a reading taken during a change may pair a new size with an
    // old rate. The next refreshEffectPageTexts call that sees the finished pair finds a
    // difference and updates the texts again.
    return { chain.fftSize.load (std::memory_order_relaxed),
             chain.sampleRate.load (std::memory_order_relaxed) };
}

/** A knob's reading of typed text: the parsed value, or the knob's own value when the
    text holds no number. */
template <typename Parse>
std::function<double (const juce::String&)> keepValueWithoutNumber (juce::Slider& knob, Parse parse)
{
    // The function holds the knob by reference. That works because it is stored in that same knob
    // and so does not outlive it; do not hand it to another component.
    return [&knob, parse] (const juce::String& text)
    {
        const std::optional<double> value = parse (text);
        return value.has_value() ? *value : knob.getValue();
    };
}
} // namespace

//==============================================================================
void OrvaneEditor::setupKnob (EditableSlider& knob, juce::AudioProcessorValueTreeState& parameters,
                              const juce::String& paramId, const juce::String& captionText)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setPopupDisplayEnabled (true, true, nullptr, popupHoverTimeoutMs);
    // The name also serves as the title of the knob's value-entry window.
    knob.setName (captionText);
    // Starts each knob without a suffix, so applySuffix has to come after this method.
    knob.setTextValueSuffix ({});
    addAndMakeVisible (knob);

    knob.caption.setText (captionText, juce::dontSendNotification);
    knob.caption.setJustificationType (juce::Justification::centred);
    knob.caption.setFont (EditorFonts::plain (captionFontHeight));
    addAndMakeVisible (knob.caption);

    // The old binding goes only once the new one exists.
    auto binding = std::make_unique<SliderAttachment> (parameters, paramId, knob);
    // Creating the attachment gives the knob its range, its value and the parameter's text
    // functions. The wrapping below therefore has to come later: done earlier, it would find no
    // function to wrap, or have its own replaced.
    knob.attachment = std::move (binding);

    // The parameter reads text with no number as 0, which would throw the knob to its minimum.
    if (auto parameterReading = knob.valueFromTextFunction)
        knob.valueFromTextFunction = keepValueWithoutNumber (knob, [parameterReading] (const juce::String& text)
        {
            // Typing "abc" yields no number, so the knob keeps its value; typing "12" passes the
            // whole text on to the parameter's own conversion.
            return valueFormatting::readNumber (text).has_value() ? std::optional<double> (parameterReading (text))
                                                                   : std::nullopt;
        });

    if (auto* parameter = parameters.getParameter (paramId))
    {
        // Parameter defaults are normalised, while the slider wants a plain value. The limit keeps
        // a default slightly outside 0..1 from reaching the conversion.
        const auto defaultValue = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue()));
        // The same value serves a double click, an Alt-click and the context menu's "Reset to
        // default".
        knob.setDoubleClickReturnValue (true, (double) defaultValue, juce::ModifierKeys::altModifier);
    }

    // Stores only the knob's address, so the knob must stay in place for as long as the map is
    // used. Setting up a second knob with the same ID replaces the entry.
    knobsById[paramId] = &knob;
}

// Opaque black, for example, is stored as 4278190080, which a signed 32-bit integer would hold as
// a negative number. Setting the property does not repaint, so a change to a knob already on
// screen needs a repaint of its own.
void OrvaneEditor::setAccentColour (juce::Colour colour, std::initializer_list<juce::Component*> components)
{
    // Stored as an unsigned 32-bit ARGB in a 64-bit integer, so opaque colours stay positive.
    const juce::var argb ((juce::int64) colour.getARGB());

    for (auto* component : components)
        component->getProperties().set (propertyKeys::accentColour, argb);
}

void OrvaneEditor::applySuffix (juce::Slider& slider, const juce::String& suffix)
{
    // The slider appends the suffix to whatever its text function returns and strips it from typed
    // text before parsing.
    slider.setTextValueSuffix (suffix);
    slider.updateText();
}

juce::StringArray OrvaneEditor::parameterChoices (const juce::String& paramId) const
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (audioProcessor->apvts.getParameter (paramId)))
        return choice->choices;

    // A missing parameter, or one that is not a choice, gives an empty list, which would leave a
    // combo box without items.
    return {};
}

void OrvaneEditor::bindComboBox (juce::ComboBox& box, std::unique_ptr<ComboBoxAttachment>& attachment,
                                 const juce::String& paramId, const juce::StringArray& items)
{
    // The items have to be in place before the attachment exists, because on creation it selects
    // the one matching the parameter. It spreads the normalised value over the number of items:
    // with three, 0, 0.5 and 1 select the first, second and third. A list whose length differs
    // from the parameter's choices would therefore select wrong entries.
    box.addItemList (items, 1);   // item ID = choice index + 1
    addAndMakeVisible (box);
    attachment = std::make_unique<ComboBoxAttachment> (audioProcessor->apvts, paramId, box);
}

void OrvaneEditor::bindToggle (juce::Button& button, std::unique_ptr<ButtonAttachment>& attachment, const juce::String& paramId)
{
    addAndMakeVisible (button);
    // The attachment refers to both the button and the parameter, so it must be destroyed before
    // either of them.
    attachment = std::make_unique<ButtonAttachment> (audioProcessor->apvts, paramId, button);
}

void OrvaneEditor::setUpComboLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (EditorFonts::plain (comboLabelFontHeight));
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

//==============================================================================
void OrvaneEditor::setUpEffectControls()
{
    using namespace paramIds;
    auto& parameters = audioProcessor->apvts;

    struct KnobSetup
    {
        EditableSlider& knob;
        const char* paramId;
        const char* captionText;
        const char* suffix;   // null: the parameter's own text
        const char* tooltip;
    };

    // Rows are matched by position, so a knob and its parameter ID must stay on the same row. The
    // seven knobs that installValueFormatters handles have a null suffix here; one given in this
    // table would be appended to the text their formatters produce.
    const KnobSetup knobs[] {
        { dryWetKnob, dryWet, "Dry/Wet", nullptr, "Mix between dry (original) and wet (processed) signal" },
        { outputGainKnob, outputGain, "Output", " dB", "Output gain in dB (-inf to +12). Full left = mute. Safety limiter at -0.1 dB is always active" },
        { looperSpeedKnob, looperSpeed, "Speed", nullptr, "Loop playback speed (-2x to +2x, 0 = static)" },
        { shiftSemitonesKnob, shiftSemitones, "Shift (st)", " st", "Pitch shift in semitones (-24 to +24)" },
        { harmonizerIntervalKnob, harmonizerInterval, "Interval", " st", "Harmony interval in semitones (+12=octave, +7=fifth, +4=major 3rd)" },
        { harmonizerMixKnob, harmonizerMix, "Mix", nullptr, "Harmony voice level relative to original" },
        { blurDecayKnob, blurDecay, "Blur", nullptr, "Spectral blur - running average decay (higher = more smear)" },
        { morphAmountKnob, morphAmount, "Morph", nullptr, "Crossfade between live spectrum and frozen reference" },
        { scrambleAmountKnob, scrambleAmount, "Amount", nullptr, "Bin scramble amount (0 = none, 1 = full)" },
        { scrambleSeedKnob, scrambleSeed, "Seed", nullptr, "Scramble pattern seed - different seeds give different patterns" },
        { filterLowCutKnob, filterLowCut, "Low Cut", nullptr, "High-pass before Delay/Reverb (20 Hz - 1 kHz)" },
        { filterHighCutKnob, filterHighCut, "High Cut", nullptr, "Low-pass before Delay/Reverb (500 Hz - 20 kHz)" },
        { delayTimeKnob, delayTime, "Time", nullptr, "Per-bin delay time" },
        { delayCurveKnob, delayCurve, "Curve", nullptr, "Frequency-dependent delay curve (0 = flat, 1 = highs delayed more)" },
        { delayFeedbackKnob, delayFeedback, "Feedback", nullptr, "Spectral delay feedback amount" },
        { delayMixKnob, delayMix, "Mix", nullptr, "Delay dry/wet mix (0 = bypass, 1 = fully wet)" },
        { reverbDecayKnob, reverbDecay, "Decay", nullptr, "Spectral reverb decay time" },
        { reverbDiffusionKnob, reverbDiffusion, "Diffusion", nullptr, "Spectral reverb phase diffusion" },
        { reverbPreDelayKnob, reverbPreDelay, "Pre-Dly", nullptr, "Pre-delay before reverb onset (0-8 hops, ~0-93 ms @ 2048 FFT)" },
        { reverbMixKnob, reverbMix, "Mix", nullptr, "Reverb dry/wet mix (0 = bypass, 1 = fully wet)" },
        { gateThresholdKnob, gateThreshold, "Gate (dB)", " dB", "Spectral gate threshold in dB - bins below this are silenced" },
        { compressThresholdKnob, compressThreshold, "Thresh", " dB", "Spectral compressor threshold in dB" },
        { compressRatioKnob, compressRatio, "Ratio", nullptr, "Spectral compressor ratio (1:1 = off, higher = more compression)" },
        { tiltAmountKnob, tiltAmount, "Tilt", nullptr, "Spectral tilt - positive boosts highs, negative boosts lows (dB/octave)" },
        { formantShiftKnob, formantShift, "Shift", " st", "Formant shift in semitones - shifts vocal formants without changing pitch" },
        { stereoWidthKnob, stereoWidth, "Width", nullptr, "Stereo width - 0=mono, center=normal, max=exaggerated" },
        { duckerAmountKnob, duckerAmount, "Amount", nullptr, "Ducker depth - how much to attenuate when sidechain is active" },
        { duckerThresholdKnob, duckerThreshold, "Thresh", " dB", "Sidechain threshold - bins above this level trigger ducking" },
        { duckerReleaseKnob, duckerRelease, "Release", " s", "Ducker release time in seconds" },
        { crossSynthBlendKnob, crossSynthBlend, "Blend", nullptr, "Cross-synthesis blend - 0=dry, 1=full sidechain cross" },
        { ringModFreqKnob, ringModFreq, "Freq", nullptr, "Ring modulator carrier frequency in Hz - creates metallic, bell-like tones" },
    };

    for (const auto& k : knobs)
    {
        // Comes first in the loop because it clears the suffix that applySuffix then sets.
        setupKnob (k.knob, parameters, k.paramId, k.captionText);

        if (k.suffix != nullptr)
            applySuffix (k.knob, k.suffix);

        k.knob.setTooltip (k.tooltip);
    }

    // Runs after the loop, once every knob has its attachment; an attachment made later would put
    // the parameter's own text functions back.
    installValueFormatters();

    // Combo boxes; a label goes up before its box.
    setUpComboLabel (fftSizeLabel, "FFT Size");
    // Items written out by hand must match the parameter's choices in number and order: choice 1
    // shows the second item, "2048", whose item ID is 2. The delay division box below reads its
    // list from the parameter instead, so it follows changes to the choices.
    bindComboBox (fftSizeBox, fftSizeAttachment, fftSize, { "1024", "2048", "4096" });
    setUpComboLabel (freezeModeLabel, "Mode");
    bindComboBox (freezeModeBox, freezeModeAttachment, freezeMode, { "Static", "Accumulate", "Decay", "Stochastic" });
    bindComboBox (delaySyncDivBox, delaySyncDivAttachment, delaySyncDiv, parameterChoices (delaySyncDiv));
    bindComboBox (stereoModeBox, stereoModeAttachment, stereoMode, { "Width", "Scatter" });
    bindComboBox (crossSynthModeBox, crossSynthModeAttachment, crossSynthMode, { "Mag SC", "Phase SC" });

    bindToggle (delaySyncToggle, delaySyncAttachment, delaySync);
    bindToggle (midiNoteToShiftToggle, midiNoteToShiftAttachment, midiNoteToShift);
    bindToggle (midiFreezeToggleToggle, midiFreezeToggleAttachment, midiFreezeToggle);

    struct DotSetup
    {
        std::unique_ptr<ButtonAttachment>& attachment;
        const char* tooltip;   // null: none
    };

    // Row number is page number, so the rows must follow the order of effectTabs and bypassDots.
    // The compiler rejects a missing row, because the attachment reference would have nothing to
    // bind to, and a surplus one, but it cannot notice two rows swapped. Such a swap would put
    // tooltips on the wrong dots.
    const DotSetup dots[numEffectPages] {
        { looperActiveAttachment, nullptr },
        { freezeActiveAttachment, "Freeze the current spectral frame" },
        { shiftEnableAttachment, nullptr },
        { harmonizerEnableAttachment, nullptr },
        { blurEnableAttachment, nullptr },
        { morphEnableAttachment, nullptr },
        { scrambleEnableAttachment, nullptr },
        { filterEnableAttachment, nullptr },
        { delayEnableAttachment, nullptr },
        { reverbEnableAttachment, nullptr },
        { gateEnableAttachment, nullptr },
        { compressEnableAttachment, nullptr },
        { tiltEnableAttachment, nullptr },
        { formantEnableAttachment, nullptr },
        { stereoEnableAttachment, nullptr },
        { duckerEnableAttachment, "Enable spectral ducker (uses sidechain input)" },
        { crossSynthEnableAttachment, "Enable cross-synthesis (route a sidechain input in your DAW)" },
        { ringModEnableAttachment, nullptr },
    };

    for (int page = 0; page < numEffectPages; ++page)
    {
        // The dots are dereferenced without a check, so they must all have been created before
        // this method runs.
        auto& dot = *bypassDots[(size_t) page];
        const auto& setup = dots[page];

        if (setup.tooltip != nullptr)
            dot.setTooltip (setup.tooltip);

        // The parameter ID comes from the tab table, so a dot switches the effect that its page
        // shows.
        bindToggle (dot, setup.attachment, effectTabs[(size_t) page].enableParamID);
    }
}

void OrvaneEditor::installValueFormatters()
{
    using namespace valueFormatting;
    // The functions below keep a reference to the chain and read it whenever text is made or
    // parsed, so the chain must outlive their use by the knobs.
    const auto& chain = audioProcessor->chain;

    // Installed after the attachments, which give each knob the parameter's own text functions.
    const auto install = [] (juce::Slider& knob, std::function<juce::String (double)> format,
                             std::function<double (const juce::String&)> parse)
    {
        knob.textFromValueFunction = std::move (format);
        knob.valueFromTextFunction = std::move (parse);
        // The attachment has already produced a text with the parameter's functions; this replaces
        // it at once instead of at the next value change.
        knob.updateText();
    };

    install (filterLowCutKnob, formatCutoffLow, keepValueWithoutNumber (filterLowCutKnob, parseFrequencyText));
    install (filterHighCutKnob, formatCutoffHigh, keepValueWithoutNumber (filterHighCutKnob, parseFrequencyText));
    install (ringModFreqKnob, formatRingModFrequency, keepValueWithoutNumber (ringModFreqKnob, parseRingModFrequency));
    install (compressRatioKnob, formatRatio, keepValueWithoutNumber (compressRatioKnob, parseRatio));

    // Times follow the frame size and sample rate the audio thread runs at now.
    install (
        delayTimeKnob, [&chain] (double value) { return formatDelayTime (value, frameGeometryOf (chain)); },
        keepValueWithoutNumber (delayTimeKnob, [&chain, &knob = delayTimeKnob] (const juce::String& text)
        {
            // The geometry is read when the user enters the text, not when the function is
            // installed, so typed times are converted with the frame size and rate in use at that
            // moment. The knob's current value is passed along too.
            return parseDelayTime (text, knob.getValue(), frameGeometryOf (chain));
        }));

    install (
        reverbPreDelayKnob, [&chain] (double value) { return formatPreDelay (value, frameGeometryOf (chain)); },
        keepValueWithoutNumber (reverbPreDelayKnob, [&chain, &knob = reverbPreDelayKnob] (const juce::String& text)
        {
            return parsePreDelay (text, knob.getValue(), frameGeometryOf (chain));
        }));

    install (reverbDecayKnob, formatReverbDecay,
             keepValueWithoutNumber (reverbDecayKnob, [&knob = reverbDecayKnob] (const juce::String& text)
             {
                 // Unlike the two time knobs above, this conversion takes no frame geometry, only
                 // the text and the current value.
                 return parseReverbDecay (text, knob.getValue());
             }));
}

void OrvaneEditor::setUpEffectAccentColours()
{
    // These lists cover every knob set up in setUpEffectControls except Dry/Wet and Output, which
    // get no accent here. A knob added to an effect page needs an entry in one of them as well.
    setAccentColour (paletteGroupCapture, { &looperSpeedKnob });
    setAccentColour (paletteGroupPitch, { &shiftSemitonesKnob, &harmonizerIntervalKnob, &harmonizerMixKnob,
                                          &formantShiftKnob, &ringModFreqKnob });
    setAccentColour (paletteGroupDelay, { &blurDecayKnob, &delayTimeKnob, &delayCurveKnob, &delayFeedbackKnob,
                                          &delayMixKnob, &reverbDecayKnob, &reverbDiffusionKnob,
                                          &reverbPreDelayKnob, &reverbMixKnob });
    setAccentColour (paletteGroupTexture, { &morphAmountKnob, &scrambleAmountKnob, &scrambleSeedKnob,
                                            &filterLowCutKnob, &filterHighCutKnob, &crossSynthBlendKnob });
    setAccentColour (paletteGroupDynamics, { &gateThresholdKnob, &compressThresholdKnob, &compressRatioKnob,
                                             &tiltAmountKnob, &duckerAmountKnob, &duckerThresholdKnob,
                                             &duckerReleaseKnob });
    setAccentColour (paletteGroupStereo, { &stereoWidthKnob });
}

void OrvaneEditor::finishBypassDots()
{
    for (int page = 0; page < numEffectPages; ++page)
    {
        auto& dot = *bypassDots[(size_t) page];
        const auto& tab = effectTabs[(size_t) page];
        dot.setButtonText (tab.name);
        dot.colour = tab.colour;
        // Binding a dot makes it visible, so this method has to run after setUpEffectControls; in
        // the reverse order every dot would end up showing.
        dot.setVisible (false);
    }
}

//==============================================================================
void OrvaneEditor::refreshEffectPageTexts()
{
    // Either a new frame size or a new sample rate changes what a hop lasts.
    const auto geometry = frameGeometryOf (audioProcessor->chain);

    // Returning early makes repeated calls cheap. Exact comparison of the rates is enough, because
    // the stored one is a plain copy of an earlier reading rather than a calculated value.
    if (geometry.fftSize == lastFftSize && std::equal_to<double>() (geometry.sampleRate, lastSampleRate))
        return;

    lastFftSize = geometry.fftSize;
    lastSampleRate = geometry.sampleRate;

    // The knob values stay the same when the geometry changes, so no slider would refresh its text
    // by itself. A frame of 2048 samples, for example, lasts about 46.4 ms at 44.1 kHz but 42.7 ms
    // at 48 kHz, so an unchanged value can stand for a different time.
    for (auto* knob : { &delayTimeKnob, &reverbDecayKnob, &reverbPreDelayKnob })
        knob->updateText();
}
