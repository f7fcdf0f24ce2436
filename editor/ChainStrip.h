#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** One chip of the chain strip: a module of the signal chain. */
struct ChainModule
{
    juce::String label;
    juce::String enableParamId;   // the parameter that switches the module on
    juce::Colour colour;          // the module's page colour
};

/** One card of the chain strip: a run of modules, `first` to `last` inclusive. */
struct ChainGroup
{
    int first = 0;
    int last = 0;
    juce::String name;
    juce::Colour colour;
};

/** The editor's overview of the signal chain: 18 module chips in chain order (the ring
    modulator last) gathered into five group cards. A chip's light shows whether its
    module is on and switches it when clicked; a click elsewhere on a card selects that
    group; holding a dragged modulation source over a card opens its pages. The strip
    never reorders anything and a drop on it does nothing. Message thread only; the
    picture is cached and redrawn only where a light, the selection or the hover changes. */
class ChainStrip : public juce::Component,
                   public juce::DragAndDropTarget
{
public:
    static constexpr int numModules = 18;
    static constexpr int numGroups = 5;

    explicit ChainStrip (juce::AudioProcessorValueTreeState& parameterTree);
    ~ChainStrip() override;

    /** Selects the card holding `moduleIndex`; a negative index or one outside every
        card (18 and above) clears the selection. */
    void setSelectedModule (int moduleIndex);

    /** Called with the first module index of the group the user selects; set by the editor. */
    std::function<void (int)> onGroupSelected;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    juce::Rectangle<int> getGroupBounds (int group) const;
    juce::Rectangle<int> getChipBounds (int module) const;
    juce::Rectangle<float> getLedBounds (int module) const;
    int groupAt (juce::Point<int> position) const;
    int groupOfModule (int moduleIndex) const;
    void repaintGroup (int group);

    juce::AudioProcessorValueTreeState& parameters;   // not owned
    std::array<ChainModule, numModules> modules;
    std::array<ChainGroup, numGroups> groups;
    std::array<std::unique_ptr<juce::ParameterAttachment>, numModules> enableAttachments;   // null: no such parameter
    std::array<float, numModules> enableValues {};   // mirrors of the enable parameters (on above 0.5)
    int selectedGroup = 0;                           // -1: none
    int hoveredGroup = -1;                           // -1: none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainStrip)
};
