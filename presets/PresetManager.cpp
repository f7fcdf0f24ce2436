#include "PresetManager.h"

#include "engine/ParameterSanitiser.h"
#include "engine/ParameterStateAction.h"

#include <algorithm>

namespace
{
constexpr const char* userCategory = "User";
constexpr const char* loadPresetStepName = "Load Preset";
constexpr const char* presetFileExtension = ".orvpreset";
constexpr const char* companyFolderName = "Brindle";
constexpr const char* presetsFolderName = "Presets";
constexpr juce::juce_wchar replacementCharacter = '_';

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isReservedDeviceName (const juce::String& stem)
{
    static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL",
                                             "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                             "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    return devices.contains (stem.trimEnd(), true);
}

/*  A preset name is user input that becomes a file name, so it is mapped onto a name
    that can only denote a file directly inside the presets folder and that the file
    systems of every desktop platform can hold:

    - surrounding white space is trimmed; a name that is then empty or made only of dots
      ("." and ".." denote folders) is refused (an empty result);
    - control characters and the characters / \ : * ? " < > | each become '_';
    - a leading '~' (read as a home folder) or '.' (a hidden file) becomes '_';
    - a name whose part before the first dot is a device name reserved by Windows
      (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, any case) gets '_' after that part.

    The mapping is idempotent: a mapped name maps to itself. Saving and deleting both go
    through it, and the folder scan lists only files whose name is already mapped, so a
    name read back from a listed file maps to that same file. */
juce::String presetFileStem (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty() || trimmed.containsOnly ("."))
        return {};

    juce::String stem;
    stem.preallocateBytes (trimmed.getNumBytesAsUTF8() + 1);

    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto isUnsafe = isControlCharacter (c) || juce::CharPointer_ASCII ("/\\:*?\"<>|").indexOf (c) >= 0;
        stem += juce::String::charToString (isUnsafe ? replacementCharacter : c);
    }

    if (stem.startsWithChar ('~') || stem.startsWithChar ('.'))
        stem = juce::String::charToString (replacementCharacter) + stem.substring (1);

    const auto firstDot = stem.indexOfChar ('.');
    const auto deviceEnd = firstDot < 0 ? stem.length() : firstDot;

    if (isReservedDeviceName (stem.substring (0, deviceEnd)))
        stem = stem.substring (0, deviceEnd) + juce::String::charToString (replacementCharacter) + stem.substring (deviceEnd);

    return stem;
}

/** The file of a preset name directly inside `folder`, or a default File when the name is refused. */
juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    const auto stem = presetFileStem (name);

    if (stem.isEmpty())
        return {};

    const auto file = folder.getChildFile (stem + presetFileExtension);
    jassert (file.getParentDirectory() == folder);
    return file.getParentDirectory() == folder ? file : juce::File();
}
} // namespace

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
    return juce::isPositiveAndBelow (index, (int) presets.size()) && presets[(size_t) index].category == userCategory;
}

void PresetManager::loadPreset (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    if (const auto* state = presets[(size_t) index].state)
    {
        // Only a parameter tree may set the parameters; a damaged value takes its parameter's
        // default instead of reaching the sound as NaN or infinity. One undo step, so a
        // mis-click on a preset never loses the settings from before it.
        if (state->getTagName() == apvts.state.getType().toString())
            ParameterStateAction::performAsUndoStep (apvts, parameterTreeFromXml (*state, apvts), loadPresetStepName);
    }

    currentIndex = index;
}

void PresetManager::loadNextPreset()
{
    const auto count = (int) presets.size();

    if (count == 0)
        return;

    loadPreset ((currentIndex + 1) % count);
}

void PresetManager::loadPreviousPreset()
{
    const auto count = (int) presets.size();

    if (count == 0)
        return;

    loadPreset (currentIndex - 1 < 0 ? count - 1 : currentIndex - 1);
}

bool PresetManager::saveUserPreset (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto stem = presetFileStem (name);

    if (stem.isEmpty())
        return false;

    const auto folder = getPresetsFolder();
    const auto file = presetFileIn (folder, stem);

    // A folder of that name is never replaced: JUCE would remove an empty one.
    if (file == juce::File() || file.isDirectory())
        return false;

    auto xml = apvts.copyState().createXml();

    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    const auto* state = ownedStates.add (xml.release());

    // One record per file: saving over an existing user preset refreshes that record.
    for (size_t index = 0; index < presets.size(); ++index)
    {
        auto& record = presets[index];

        if (record.category == userCategory && presetFileIn (folder, record.name) == file)
        {
            record.name = stem;
            record.state = state;
            currentIndex = (int) index;
            return true;
        }
    }

    presets.push_back ({ stem, userCategory, state });
    currentIndex = (int) presets.size() - 1;
    return true;
}

bool PresetManager::deleteUserPreset (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isUserPreset (index))
        return false;

    const auto file = fileForPresetName (presets[(size_t) index].name);

    // Only a file is ever deleted; a record whose file is already gone is removed all the same.
    if (file.existsAsFile() && ! file.deleteFile())
        return false;

    presets.erase (presets.begin() + index);

    if (currentIndex == index)
        currentIndex = -1;
    else if (currentIndex > index)
        --currentIndex;

    return true;
}

int PresetManager::findUserPreset (const juce::String& name) const
{
    const auto folder = getPresetsFolder();
    const auto file = presetFileIn (folder, name);

    if (file == juce::File())
        return -1;

    for (int index = 0; index < (int) presets.size(); ++index)
        if (isUserPreset (index) && presetFileIn (folder, presets[(size_t) index].name) == file)
            return index;

    return -1;
}

juce::StringArray PresetManager::getPresetList() const
{
    juce::StringArray list;

    for (const auto& record : presets)
        list.add (record.category + " - " + record.name);

    return list;
}

juce::File PresetManager::getPresetsFolder() const
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile (companyFolderName)
                            .getChildFile (presetsFolderName);

    // A failure shows up when a file is written; scanning a missing folder finds nothing.
    folder.createDirectory();
    return folder;
}

juce::File PresetManager::fileForPresetName (const juce::String& name) const
{
    return presetFileIn (getPresetsFolder(), name);
}

void PresetManager::scanUserPresets()
{
    const auto folder = getPresetsFolder();
    const auto parameterTreeType = apvts.state.getType().toString();

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileExtension);

    // A folder listing comes in no defined order; the list keeps the same order on every run.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        const auto nameOfA = a.getFileNameWithoutExtension(), nameOfB = b.getFileNameWithoutExtension();
        const auto order = nameOfA.compareIgnoreCase (nameOfB);
        return order != 0 ? order < 0 : nameOfA.compare (nameOfB) < 0;
    });

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();

        // A file that the name mapping would not produce could not be saved over or deleted by name.
        if (presetFileStem (name) != name)
            continue;

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            continue;

        auto xml = parseStoredDocument (bytes.getData(), bytes.getSize());

        // Anything but a parameter tree (a host state, another program's XML) is not a preset.
        if (xml == nullptr || xml->getTagName() != parameterTreeType)
            continue;

        presets.push_back ({ name, userCategory, ownedStates.add (xml.release()) });
    }
}
