#include "PresetManager.h"

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameters)
    : apvts (parameters)
{
    buildFactoryPresets();
    scanUserPresets();
    currentIndex = 0;
}

PresetManager::~PresetManager() = default;

juce::String PresetManager::getPresetName (int index) const
{
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

juce::String PresetManager::getPresetCategory (int index) const
{
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].category : juce::String();
}

bool PresetManager::isUserPreset (int index) const
{
    return getPresetCategory (index) == "User";
}

void PresetManager::loadPreset (int index)
{
    juce::ignoreUnused (index);
}

void PresetManager::loadNextPreset() {}
void PresetManager::loadPreviousPreset() {}

bool PresetManager::saveUserPreset (const juce::String& name)
{
    juce::ignoreUnused (name);
    return false;
}

bool PresetManager::deleteUserPreset (int index)
{
    juce::ignoreUnused (index);
    return false;
}

juce::StringArray PresetManager::getPresetList() const
{
    return {};
}

juce::File PresetManager::getPresetsFolder() const
{
    return {};
}

void PresetManager::scanUserPresets() {}
