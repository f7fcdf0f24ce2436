#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** One entry of the preset list. */
struct PresetRecord
{
    juce::String name;
    juce::String category;                  // "User" for user presets
    const juce::XmlElement* state = nullptr;   // stored parameter tree, owned by the manager
};

/** One override of a factory preset: a parameter's plain value. */
struct PresetParamOverride
{
    juce::String paramId;
    float value = 0.0f;
};

/** The factory presets followed by the user presets of the user preset folder.
    Constructed with the processor; every other call runs on the message thread. */
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& parameters);
    ~PresetManager();

    juce::String getPresetName (int index) const;
    juce::String getPresetCategory (int index) const;
    bool isUserPreset (int index) const;
    void loadPreset (int index);
    void loadNextPreset();
    void loadPreviousPreset();
    bool saveUserPreset (const juce::String& name);
    bool deleteUserPreset (int index);
    juce::StringArray getPresetList() const;
    juce::File getPresetsFolder() const;

    std::vector<PresetRecord> presets;
    int currentIndex = -1;

private:
    void buildFactoryPresets();
    void addFactoryPreset (const juce::String& name, const juce::String& category,
                           std::initializer_list<PresetParamOverride> overrides);
    void scanUserPresets();

    juce::AudioProcessorValueTreeState& apvts;
    juce::OwnedArray<juce::XmlElement> ownedStates;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
