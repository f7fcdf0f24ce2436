#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** One entry of the preset list. A user preset keeps only what the list shows and where
    its file is: its values are read from the file when it is loaded. */
struct PresetRecord
{
    juce::String name;                         // shown to the user; for a user preset its file name without extension
    juce::String category;                     // "User" for user presets, a factory category otherwise
    const juce::XmlElement* state = nullptr;   // a factory preset's built-in parameter tree, owned by the manager; null for a user preset
    juce::File file;                           // a user preset's file; empty for a factory preset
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
        makes the preset current. Returns false, changing nothing, for an out-of-range index
        and for a user preset whose file can no longer be read as a preset (removed,
        replaced by something else, grown past the size limit or damaged since the scan). */
    bool loadPreset (int index);

    /** Loads the preset after the current one, wrapping to the first; false as loadPreset. */
    bool loadNextPreset();

    /** Loads the preset before the current one, wrapping to the last; false as loadPreset. */
    bool loadPreviousPreset();

    /** The index loadNextPreset and loadPreviousPreset load; -1 with an empty list. */
    int getNextIndex() const;
    int getPreviousIndex() const;

    /** The stored parameter tree of a preset: a copy of a factory preset's, a user preset's
        read from its file now. nullptr for an out-of-range index and for a file that is
        not a readable preset. Message thread. */
    std::unique_ptr<juce::XmlElement> readPresetState (int index) const;

    /** Writes the current parameter tree to the user preset file of `name` and makes its
        record current: a new record at the end, or the existing record of that file with
        its tree replaced. Returns false, adding nothing and keeping the current index,
        when the name maps to no file name or the file cannot be written. */
    bool saveUserPreset (const juce::String& name);

    /** Removes a user preset's file and record; false for a factory preset, an
        out-of-range index or a file that cannot be deleted (the record then stays). */
    bool deleteUserPreset (int index);

    /** The file that saving under `name` writes, directly inside the presets folder; a
        default File when the name is refused. Its name without extension is the preset's. */
    juce::File getUserPresetFile (const juce::String& name) const;

    /** True when saving under `name` would replace a file in the presets folder as it is
        now, whoever wrote it (another instance included); false when the name is refused. */
    bool userPresetFileExists (const juce::String& name) const;

    /** A user preset file larger than this is not read: a preset is about 5 KiB. */
    static constexpr juce::int64 maxPresetFileBytes = 1 << 20;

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


    juce::AudioProcessorValueTreeState& apvts;
    juce::OwnedArray<juce::XmlElement> ownedStates;   // the factory presets' trees; live as long as the manager

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
