#pragma once

#include "engine/SpectralChain.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The spectrogram's colour maps. */
enum SpectrogramColourMap
{
    colourMapClassic = 0,
    colourMapMagma = 1,
    colourMapGrayscale = 2
};

/** The editor's live analysis display. Thirty times a second it takes the newest spectrum
    the frame engine has published, scrolls its picture one pixel to the left and draws the
    spectrum as the new right-hand column (frequency upwards, on a linear or logarithmic
    axis). The filter's low-cut and high-cut frequencies are dashed lines to drag; grabbing
    one switches the filter on, and each drag is one host gesture.

    Message thread only. The audio thread's frame size and sample rate are read as atomics;
    until a sample rate is known the display only says that it waits for audio. Each tick
    draws one column into a picture kept as a ring at screen resolution, so nothing moves
    in memory and painting is a plain copy; the axis labels are a picture of their own,
    drawn again only when the axis changes. */
class SpectrogramComponent : public juce::Component,
                             public juce::Timer
{
public:
    static constexpr int timerHz = 30;
    static constexpr juce::uint32 staleAfterMs = 1500;
    static constexpr float floorDb = -90.0f;

    SpectrogramComponent (SpectralChain& chainToShow, juce::AudioProcessorValueTreeState& parameterTree);
    ~SpectrogramComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Takes the newest published spectrum, if any, and adds it as a column. */
    void timerCallback() override;

    juce::ComboBox viewBox;        // "Output", "Input", "Diff"
    juce::ComboBox colourMapBox;   // "Classic", "Magma", "Grayscale"
    juce::TextButton scaleButton { "Lin" };   // toggled on: logarithmic axis

private:
    juce::Colour dbToColour (float levelDb) const;
    static juce::Colour diffToColour (float differenceDb);
    int rowToBin (int row, int height, int numBins, float binHz, float nyquist) const;
    int frequencyToY (float frequency, int height, float nyquist) const;
    float yToFrequency (int y, int height, float nyquist) const;
    int hitTestHandle (int y) const;
    void drawCutHandle (juce::Graphics&, int handle, const juce::String& name, float frequency, int y, float handleAlpha) const;

    /** Sample rate in Hz the frame engine runs at; 0 while unknown. */
    double currentSampleRate() const;
    void drawLabelsImage (float scale, double sampleRate);
    void invalidateLabels();
    void rebuildProfile();
    juce::ParameterAttachment* attachmentFor (int handle) const;
    /** Ends an open handle drag and its host gesture. */
    void endDrag();
    /** Gives the keyboard focus to the nearest enclosing component that takes keys. */
    void passFocusToWindow();

    SpectralChain& chain;                             // not owned
    juce::AudioProcessorValueTreeState& parameters;   // not owned
    juce::Image image;                                // the scrolling picture, the component's size in screen pixels
    std::unique_ptr<juce::ParameterAttachment> lowCutAttachment;
    std::unique_ptr<juce::ParameterAttachment> highCutAttachment;
    std::unique_ptr<juce::ParameterAttachment> enableAttachment;
    float lowCut = 20.0f;            // Hz, mirror of "filterLowCut"
    float highCut = 20000.0f;        // Hz, mirror of "filterHighCut"
    bool filterEnabled = false;      // mirror of "filterEnable"
    int dragHandle = 0;              // 0 none, 1 low cut, 2 high cut
    int hoverHandle = 0;             // same values
    juce::uint32 lastDataMs = 0;     // millisecond counter at the last new spectrum
    bool stale = true;               // no new spectrum for more than 1500 ms, or none yet
    int colourMap = colourMapClassic;
    bool logFrequency = false;
    std::vector<float> latestColumnDb;   // newest column's levels (dB), one per row; empty in the Diff view

    float pictureScale = 1.0f;                 // screen pixels per component pixel at the last paint
    juce::Point<int> pictureSize;              // the component's size when the picture started
    int columnsDrawn = 0;                      // columns since the picture started, modulo a large cycle
    int oldestColumn = 0;                      // the picture is a ring: its leftmost column on screen
    std::vector<juce::Colour> columnColours;   // the newest column, one colour per row

    juce::RectangleList<float> profileLine, profileFill;   // the newest column's curve, one span per row

    // The frequency labels, drawn at the screen's scale when the axis changes.
    juce::Image labelsImage;
    float labelsScale = 0.0f;
    bool labelsValid = false;
    double labelsSampleRate = 0.0;  // Hz the labels were placed for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramComponent)
};
