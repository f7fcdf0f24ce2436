#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** One entry of the preset list. */
struct PresetRecord
{
    juce::String name;                         // shown to the user; for a user preset its file name without extension
    juce::String category;                     // "User" for user presets, a factory category otherwise
    const juce::XmlElement* state = nullptr;   // stored parameter tree, owned by the manager; never null when listed
};

/** One override of a factory preset: a parameter's plain value (a switch 0 or 1, a choice its index). */
struct PresetParamOverride
{
    juce::String paramId;
    float value = 0.0f;
};

/** The factory presets followed by the user presets of the user preset folder.

    Built inside the processor's constructor (factory presets and the folder scan);
    every other call runs on the message thread and may touch the file system. The
    audio thread never calls it: a loaded preset reaches the sound through the
    parameter tree at the next block. */
class PresetManager
{
public:
    /** Builds the factory presets from the tree's current (default) values and lists the user presets. */
    explicit PresetManager (juce::AudioProcessorValueTreeState& parameters);
    ~PresetManager();

    /** The record's name; empty when the index is out of range. */
    juce::String getPresetName (int index) const;

    /** The record's category; empty when the index is out of range. */
    juce::String getPresetCategory (int index) const;

    /** True when the index is in range and the record's category is "User". */
    bool isUserPreset (int index) const;

    /** Sets the parameters to the preset's values as one undo step named "Load Preset" and
        makes the preset current; an out-of-range index does nothing. */
    void loadPreset (int index);

    /** Loads the preset after the current one, wrapping to the first. */
    void loadNextPreset();

    /** Loads the preset before the current one, wrapping to the last. */
    void loadPreviousPreset();

    /** Writes the current parameter tree to the user preset file of `name` and makes its
        record current: a new record at the end, or the existing record of that file with
        its tree replaced. Returns false, adding nothing and keeping the current index,
        when the name maps to no file name or the file cannot be written. */
    bool saveUserPreset (const juce::String& name);

    /** Removes a user preset's file and record; false for a factory preset, an
        out-of-range index or a file that cannot be deleted (the record then stays). */
    bool deleteUserPreset (int index);

    /** The index of the user preset that saving under `name` would replace (the same
        file), or -1 when there is none or the name is refused. */
    int findUserPreset (const juce::String& name) const;

    /** "category - name" for every record, in list order. */
    juce::StringArray getPresetList() const;

    /** The user preset folder (Brindle/Presets in the user application-data folder),
        created with its parents if missing. */
    juce::File getPresetsFolder() const;

    std::vector<PresetRecord> presets;   // factory presets in table order, then user presets; message thread
    int currentIndex = -1;               // index into presets, -1 when no preset is current; message thread

private:
    void buildFactoryPresets();
    void addFactoryPreset (const juce::String& name, const juce::String& category,
                           std::initializer_list<PresetParamOverride> overrides);
    void scanUserPresets();

    /** The file of a preset name inside the presets folder, or a default File when the name is refused. */
    juce::File fileForPresetName (const juce::String& name) const;

    juce::AudioProcessorValueTreeState& apvts;
    juce::OwnedArray<juce::XmlElement> ownedStates;   // every stored tree; lives as long as the manager

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
