#pragma once

#include <juce_graphics/juce_graphics.h>

/** The fixed colours of the user interface (ARGB), shared by every source file that
    draws. Namespace-scope constants: built when the module loads, never changed.
    `paletteAccent` and `paletteGroupPitch` share a value and stay two names. */
inline const juce::Colour paletteBackground { 0xFF0D0D1A };    // window, spectrogram, LFO display, label backdrops
inline const juce::Colour palettePanel { 0xFF141428 };         // panels and boxes, the text-button colour
inline const juce::Colour paletteAccent { 0xFF00D4FF };        // knob default, toggles that are on, focus
inline const juce::Colour paletteAccentDim { 0xFF007A99 };     // hover outlines, menu highlight, frames
inline const juce::Colour paletteText { 0xFFE0E0E0 };          // main text
inline const juce::Colour paletteTextDim { 0xFF808090 };       // secondary text, labels, chevrons
inline const juce::Colour paletteOutline { 0xFF2A2A40 };       // idle outlines, knob track, grid lines
inline const juce::Colour paletteInactive { 0xFF555570 };      // switched-off indicators
inline const juce::Colour paletteGroupCapture { 0xFF00FFCC };  // "CAPTURE & PITCH": looper, freeze
inline const juce::Colour paletteGroupPitch { 0xFF00D4FF };    // shift, harmonizer, formant, ring modulator
inline const juce::Colour paletteGroupDynamics { 0xFFFF8844 }; // "DYNAMICS & COLOR": gate, compressor, tilt, ducker
inline const juce::Colour paletteGroupDelay { 0xFF8866FF };    // "DELAY & REVERB": blur, delay, reverb
inline const juce::Colour paletteGroupTexture { 0xFF44BBFF };  // "TEXTURE": morph, scramble, filter, cross-synthesis
inline const juce::Colour paletteGroupStereo { 0xFFFF66AA };   // "STEREO & SIDECHAIN": stereo
inline const juce::Colour paletteCutShade { 0xFF667788 };      // the spectrogram's cut handles
