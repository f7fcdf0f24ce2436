#include "PresetManager.h"

#include "engine/ParameterSanitiser.h"
#include "engine/ParameterStateAction.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

/** Reads the whole of the file at `path` (which names no link: see presetFilePath) into
    `content` when it is a regular file of at most maxBytes; false for anything else. A FIFO,
    device or socket is never read and never waited on: the type and size are checked before
    opening, the file is opened without blocking and without following a link, and what was
    opened must be the very file that was checked (a name switched in between is refused).
    One byte more than the size is asked for, so a file that changes while it is read is
    refused rather than read without end. */
bool readRegularFile (const std::string& path, juce::int64 maxBytes, juce::MemoryBlock& content)
{
    struct stat checked {};

    if (::lstat (path.c_str(), &checked) != 0 || ! S_ISREG (checked.st_mode) || checked.st_size > maxBytes)
        return false;

    const auto descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);

    if (descriptor < 0)
        return false;

    struct stat opened {};
    auto isWhole = ::fstat (descriptor, &opened) == 0 && S_ISREG (opened.st_mode)
                   && opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino
                   && opened.st_size <= maxBytes;

    if (isWhole)
    {
        const auto expectedBytes = (size_t) opened.st_size;
        content.setSize (expectedBytes + 1);
        size_t totalBytes = 0;

        while (totalBytes <= expectedBytes)
        {
            const auto bytesRead = ::read (descriptor, juce::addBytesToPointer (content.getData(), totalBytes),
                                           expectedBytes + 1 - totalBytes);

            if (bytesRead < 0 && errno == EINTR)
                continue;

            if (bytesRead <= 0)
            {
                isWhole = bytesRead == 0;
                break;
            }

            totalBytes += (size_t) bytesRead;
        }

        isWhole = isWhole && totalBytes == expectedBytes;
        content.setSize (isWhole ? totalBytes : 0);
    }

    ::close (descriptor);
    return isWhole;
}

bool hasPresetExtension (std::string_view fileName) noexcept
{
    const std::string_view extension (presetFileExtension);
    return fileName.size() > extension.size() && fileName.substr (fileName.size() - extension.size()) == extension;
}

/** The path to open for the user preset file at `path`: the path itself, or for a link the
    file it finally points to, provided that is named as a preset file is. A link to anything
    else (a system file, a folder) gives nothing, so it is never opened. `identity` gets what
    the file system says of the file to open (the link's target for a link). */
std::optional<std::string> presetFilePath (const std::string& path, struct stat& identity)
{
    if (::lstat (path.c_str(), &identity) != 0)
        return {};

    if (! S_ISLNK (identity.st_mode))
        return path;

    const auto release = [] (char* text) { std::free (text); };
    std::unique_ptr<char, decltype (release)> target (::realpath (path.c_str(), nullptr), release);

    if (target == nullptr)
        return {};

    const std::string resolved (target.get());

    if (! hasPresetExtension (resolved.substr (resolved.rfind ('/') + 1)) || ::stat (resolved.c_str(), &identity) != 0)
        return {};

    return resolved;
}

/** True when the file at `path` (resolved by presetFilePath) is a readable preset: a regular
    file within the size limit whose document parseStoredDocument reads with a parameter tree
    at its root. The document is walked, not built. */
bool holdsPreset (const std::string& path, juce::MemoryBlock& scratch)
{
    return readRegularFile (path, PresetManager::maxPresetFileBytes, scratch)
           && storedDocumentRootTag (scratch.getData(), scratch.getSize()) == parameterTreeType;
}

/** The parameter tree a user preset file holds, or nullptr when the file is not a readable
    preset: anything but a regular file (or a link to one named as a preset file) within the
    size limit, a document parseStoredDocument refuses, or a root other than a parameter tree
    (a host state, another program's XML). */
std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file)
{
    struct stat identity {};
    const auto path = presetFilePath (file.getFullPathName().toStdString(), identity);
    juce::MemoryBlock bytes;

    if (! path.has_value() || ! readRegularFile (*path, PresetManager::maxPresetFileBytes, bytes))
        return nullptr;

    auto xml = parseStoredDocument (bytes.getData(), bytes.getSize());
    return xml != nullptr && xml->getTagName() == parameterTreeType ? std::move (xml) : nullptr;
}

/** The user preset files of the presets folder, as every instance of the process lists them.

    The verdict on each file (a readable preset or not) is kept with the identity the file
    had when it was read (device, inode, size, modification and change times), so a file is
    read again only when it changed, and the sorted list is made again only when a verdict
    changed: an instance created after another lists even a folder of many thousands of
    presets at the cost of listing the folder. One lock serialises the instances, which hosts
    may create on several threads at once. */
class PresetFolderScan
{
public:
    struct Listed
    {
        juce::String name;
        juce::File file;
    };

    static PresetFolderScan& getInstance()
    {
        static PresetFolderScan scan;
        return scan;
    }

    /** The preset files directly inside `folder` whose names are UTF-8 (others are passed
        over) and map to themselves, by name ignoring case (then exactly): a folder listing
        comes in no defined order, and the list keeps the same order on every run. */
    std::vector<Listed> list (const juce::File& folder)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto folderPath = folder.getFullPathName().toStdString();

        if (folderPath != scannedFolder)
        {
            verdicts.clear();
            scannedFolder = folderPath;
            listChanged = true;
        }

        ++generation;
        juce::MemoryBlock scratch;
        const auto closeDirectory = [] (DIR* open) { ::closedir (open); };
        std::unique_ptr<DIR, decltype (closeDirectory)> directory (::opendir (folderPath.c_str()), closeDirectory);

        // A folder that cannot be read lists nothing.
        while (directory != nullptr)
        {
            const auto* entry = ::readdir (directory.get());

            if (entry == nullptr)
                break;

            const std::string name (entry->d_name);
            const auto known = verdicts.find (name);

            // A name is checked once: its bytes, never handed to JUCE unless they are UTF-8,
            // and the name mapping, which must give the file back.
            if (known == verdicts.end() && ! isListableName (name))
                continue;

            // Looked up in the open folder, not along the whole path: with thousands of files
            // this is most of what a scan costs.
            struct stat identity {};

            if (::fstatat (::dirfd (directory.get()), name.c_str(), &identity, AT_SYMLINK_NOFOLLOW) != 0)
                continue;

            const auto path = folderPath + "/" + name;
            const auto resolved = S_ISLNK (identity.st_mode) ? presetFilePath (path, identity) : std::optional<std::string> (path);

            if (! resolved.has_value())
                continue;

            if (known != verdicts.end() && known->second.sameFile (identity))
            {
                known->second.generation = generation;
                continue;
            }

            const Verdict verdict { identity, holdsPreset (*resolved, scratch), generation };
            listChanged = listChanged || verdict.isPreset || (known != verdicts.end() && known->second.isPreset);
            verdicts.insert_or_assign (name, verdict);
        }

        // Files gone from the folder, or no longer openable as presets, are forgotten.
        for (auto verdict = verdicts.begin(); verdict != verdicts.end();)
        {
            if (verdict->second.generation == generation)
            {
                ++verdict;
                continue;
            }

            listChanged = listChanged || verdict->second.isPreset;
            verdict = verdicts.erase (verdict);
        }

        if (listChanged)
            sortListed();

        return listed;
    }

private:
    struct Verdict
    {
        Verdict (const struct stat& identity, bool holdsAPreset, uint64_t scan)
            : device (identity.st_dev), inode (identity.st_ino), bytes (identity.st_size),
              modified (identity.st_mtim), changed (identity.st_ctim), isPreset (holdsAPreset), generation (scan)
        {
        }

        bool sameFile (const struct stat& identity) const noexcept
        {
            const auto sameTime = [] (const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
            return identity.st_dev == device && identity.st_ino == inode && identity.st_size == bytes
                   && sameTime (identity.st_mtim, modified) && sameTime (identity.st_ctim, changed);
        }

        dev_t device;
        ino_t inode;
        off_t bytes;
        timespec modified, changed;
        bool isPreset;
        uint64_t generation;   // the last scan that saw the file
    };

    static juce::String stemOf (const std::string& name)
    {
        return juce::String::fromUTF8 (name.data(), (int) (name.size() - std::strlen (presetFileExtension)));
    }

    static bool isListableName (const std::string& name)
    {
        if (! hasPresetExtension (name) || ! isStrictUtf8 (name))
            return false;

        const auto stem = stemOf (name);
        return presetFileStem (stem) == stem;
    }

    void sortListed()
    {
        const auto folder = juce::File (juce::String::fromUTF8 (scannedFolder.data(), (int) scannedFolder.size()));
        listed.clear();

        for (const auto& [name, verdict] : verdicts)
            if (verdict.isPreset)
                listed.push_back ({ stemOf (name), folder.getChildFile (juce::String::fromUTF8 (name.data(), (int) name.size())) });

        std::sort (listed.begin(), listed.end(), [] (const Listed& a, const Listed& b)
        {
            const auto order = a.name.compareIgnoreCase (b.name);
            return order != 0 ? order < 0 : a.name.compare (b.name) < 0;
        });

        listChanged = false;
    }

    std::mutex mutex;
    std::string scannedFolder;                               // the folder the verdicts are of
    std::unordered_map<std::string, Verdict> verdicts;       // by file name, the files the scans saw
    std::vector<Listed> listed;                              // the presets among them, sorted
    bool listChanged = true;                                 // listed must be made again
    uint64_t generation = 0;                                 // counts the scans
};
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

bool PresetManager::loadPreset (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A user preset's file may have gone or changed since the scan: then nothing changes.
    const auto state = readPresetState (index);

    if (state == nullptr)
        return false;

    // A damaged value takes its parameter's default instead of reaching the sound as NaN or
    // infinity. One undo step, so a mis-click on a preset never loses the settings from before it.
    ParameterStateAction::performAsUndoStep (apvts, parameterTreeFromXml (*state, apvts), loadPresetStepName);
    currentIndex = index;
    return true;
}

bool PresetManager::loadNextPreset()
{
    return loadPreset (getNextIndex());
}

bool PresetManager::loadPreviousPreset()
{
    return loadPreset (getPreviousIndex());
}

int PresetManager::getNextIndex() const
{
    const auto count = (int) presets.size();
    return count == 0 ? -1 : (currentIndex + 1) % count;
}

int PresetManager::getPreviousIndex() const
{
    const auto count = (int) presets.size();
    return count == 0 ? -1 : (currentIndex - 1 < 0 ? count - 1 : currentIndex - 1);
}

std::unique_ptr<juce::XmlElement> PresetManager::readPresetState (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return nullptr;

    const auto& record = presets[(size_t) index];

    if (record.state != nullptr)
        return std::make_unique<juce::XmlElement> (*record.state);

    return readPresetFile (record.file);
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

    // One record per file: saving over an existing user preset refreshes that record; a
    // file that another instance wrote since the scan gets its record now.
    for (size_t index = 0; index < presets.size(); ++index)
    {
        auto& record = presets[index];

        if (record.category == userCategory && presetFileIn (folder, record.name) == file)
        {
            record.name = stem;
            record.file = file;
            currentIndex = (int) index;
            return true;
        }
    }

    presets.push_back ({ stem, userCategory, nullptr, file });
    currentIndex = (int) presets.size() - 1;
    return true;
}

bool PresetManager::deleteUserPreset (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isUserPreset (index))
        return false;

    const auto file = getUserPresetFile (presets[(size_t) index].name);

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

bool PresetManager::userPresetFileExists (const juce::String& name) const
{
    // The folder, not the list: another instance may have saved under this name since the scan.
    const auto file = getUserPresetFile (name);
    return file != juce::File() && file.existsAsFile();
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

juce::File PresetManager::getUserPresetFile (const juce::String& name) const
{
    return presetFileIn (getPresetsFolder(), name);
}

void PresetManager::scanUserPresets()
{
    // Only the name and the path are kept; the values are read when the preset is loaded.
    const auto listed = PresetFolderScan::getInstance().list (getPresetsFolder());
    const juce::String category (userCategory);
    presets.reserve (presets.size() + listed.size());

    for (const auto& preset : listed)
        presets.push_back ({ preset.name, category, nullptr, preset.file });
}
