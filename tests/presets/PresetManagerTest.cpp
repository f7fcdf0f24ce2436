#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using testSupport::defaultPlainValue;
using testSupport::plainValue;

namespace
{
constexpr int numFactoryPresets = 44;

juce::File presetsFolderIn (const testSupport::ScopedTemporaryHome& home)
{
    return home.folder().getChildFile (".config").getChildFile ("Brindle").getChildFile ("Presets");
}

/** A whole parameter tree at its defaults, with some values replaced by the given texts,
    as the document a preset file holds. */
juce::String presetDocument (const std::map<juce::String, juce::String>& values)
{
    OrvaneProcessor source;
    auto xml = source.apvts.copyState().createXml();

    for (auto* child : xml->getChildIterator())
    {
        const auto found = values.find (child->getStringAttribute ("id"));

        if (found != values.end())
            child->setAttribute ("value", found->second);
    }

    return xml->toString();
}

void writeFile (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (text));
}

/** Every parameter holds the value the stored tree gives it. */
void expectParametersMatch (OrvaneProcessor& processor, const juce::XmlElement& state)
{
    for (const auto* child : state.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const auto stored = static_cast<float> (child->getDoubleAttribute ("value"));
        SCOPED_TRACE (id.toStdString());
        EXPECT_NEAR (processor.apvts.getRawParameterValue (id)->load(), stored, 1.0e-4f * std::max (1.0f, std::abs (stored)));
    }
}

/** The user presets' names in list order, joined with " | " so a failure prints them. */
juce::String userPresetNames (const PresetManager& manager)
{
    juce::StringArray names;

    for (int index = 0; index < (int) manager.presets.size(); ++index)
        if (manager.isUserPreset (index))
            names.add (manager.getPresetName (index));

    return names.joinIntoString (" | ");
}

/** Every file below a folder, as sorted paths relative to it, joined with " | ". */
juce::String filesBelow (const juce::File& folder)
{
    juce::StringArray paths;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        paths.add (file.getRelativePathFrom (folder));

    paths.sort (false);
    return paths.joinIntoString (" | ");
}

/** `document` with a comment after its XML declaration that makes it `totalBytes` long. */
juce::String paddedTo (const juce::String& document, int totalBytes)
{
    const auto declarationEnd = document.indexOf ("?>") + 2;
    const auto fill = juce::String::repeatedString ("-", std::max (0, totalBytes - (int) document.getNumBytesAsUTF8() - 7));
    return document.substring (0, declarationEnd) + "<!--" + fill + "-->" + document.substring (declarationEnd);
}

/** `document` with `levels` elements nested inside its parameter tree. */
juce::String nestedInside (const juce::String& document, int levels)
{
    return document.replace ("<Parameters>", "<Parameters>" + juce::String::repeatedString ("<x>", levels)
                                                 + juce::String::repeatedString ("</x>", levels));
}

/** A sparse file of `bytes` (nothing is written): as large as a huge file to anything that
    asks its size or reads it. */
bool makeSparseFile (const juce::File& file, juce::int64 bytes)
{
    return file.create().wasOk() && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) bytes) == 0;
}

bool makeNamedPipe (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool makeLink (const juce::File& link, const juce::String& target)
{
    return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

/** Lets a reader blocked on a named pipe go on: a writer opens it and hangs up at once. */
void releaseReaders (const juce::File& pipe)
{
    const auto descriptor = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

    if (descriptor >= 0)
        ::close (descriptor);
}

constexpr double hugeFileBytes = 300.0 * 1024 * 1024;

/** The names of the files opened in a folder (or of the one file watched) since the last
    call, as the kernel reports them while this lives; a file opened twice is named twice. */
class OpenedFiles
{
public:
    explicit OpenedFiles (const juce::File& watched)
        : descriptor (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        watching = descriptor >= 0 && ::inotify_add_watch (descriptor, watched.getFullPathName().toRawUTF8(), IN_OPEN) >= 0;
    }

    ~OpenedFiles()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool isWatching() const noexcept { return watching; }

    /** Every file opened since the last call; folders opened (a listing) are left out. */
    juce::StringArray take()
    {
        juce::StringArray opened;
        alignas (inotify_event) char buffer[64 * 1024];

        for (;;)
        {
            const auto bytes = ::read (descriptor, buffer, sizeof (buffer));

            if (bytes <= 0)
                return opened;

            for (ssize_t offset = 0; offset < bytes;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);

                if ((event->mask & IN_ISDIR) == 0)
                    opened.add (event->len > 0 ? juce::String::fromUTF8 (event->name) : juce::String ("(watched file)"));

                offset += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

private:
    int descriptor;
    bool watching = false;
};

/** Writes `text` to a file whose name is given as raw bytes, whatever they are. */
bool writeRawNamedFile (const juce::File& folder, const std::string& rawName, const juce::String& text)
{
    const auto path = folder.getFullPathName().toStdString() + "/" + rawName;
    const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return false;

    const auto written = ::write (descriptor, text.toRawUTF8(), text.getNumBytesAsUTF8());
    ::close (descriptor);
    return written == (ssize_t) text.getNumBytesAsUTF8();
}
} // namespace

TEST (PresetManager, FreshInstallationListsTheFactoryPresetsWithInitCurrent)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    ASSERT_FALSE (folder.exists());

    OrvaneProcessor processor;
    auto& manager = processor.presetManager;

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (manager.getPresetsFolder().getFullPathName(), folder.getFullPathName());
    EXPECT_EQ (manager.presets.size(), (size_t) numFactoryPresets);
    EXPECT_EQ (manager.currentIndex, 0);
    EXPECT_EQ (manager.getPresetName (0), "Init");
    EXPECT_EQ (userPresetNames (manager), "");

    const auto list = manager.getPresetList();
    ASSERT_EQ (list.size(), numFactoryPresets);
    EXPECT_EQ (list[0], "Default - Init");
    EXPECT_EQ (list[1], "Freeze & Hold - Static Hold");
    EXPECT_EQ (list[numFactoryPresets - 1], "Sequencer - Seq Ring Pulse");

    // Every call creates the folder again.
    ASSERT_TRUE (folder.getParentDirectory().deleteRecursively());
    EXPECT_TRUE (manager.getPresetsFolder().isDirectory());
}

TEST (PresetManager, ListsValidUserFilesAfterTheFactoryPresetsAndSkipsMalformedOnes)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    writeFile (folder.getChildFile ("A.orvpreset"), presetDocument ({ { paramIds::dryWet, "0.25" } }));
    writeFile (folder.getChildFile ("B.orvpreset"), presetDocument ({ { paramIds::dryWet, "0.5" }, { paramIds::blurEnable, "1" } }));
    writeFile (folder.getChildFile ("C.orvpreset"), "<?xml version=\"1.0\"?>\n<Parameters><PARAM id=\"dryWet\" value=");

    const juce::StringArray listingOrder { "A", "B" };

    OrvaneProcessor processor;
    auto& manager = processor.presetManager;

    ASSERT_EQ (manager.presets.size(), (size_t) numFactoryPresets + 2);
    EXPECT_EQ (manager.currentIndex, 0);

    for (int offset = 0; offset < 2; ++offset)
    {
        const auto index = numFactoryPresets + offset;
        EXPECT_EQ (manager.getPresetName (index), listingOrder[offset]);
        EXPECT_EQ (manager.getPresetCategory (index), "User");
        EXPECT_TRUE (manager.isUserPreset (index));
    }

    const auto indexOfB = numFactoryPresets + listingOrder.indexOf ("B");
    manager.loadPreset (indexOfB);
    EXPECT_EQ (manager.currentIndex, indexOfB);
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.5f);
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::blurEnable), 1.0f);
    expectParametersMatch (processor, *manager.readPresetState (indexOfB));
}

TEST (PresetManager, ListsOnlyFilesThatHoldAParameterTree)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    const auto parameters = presetDocument ({ { paramIds::dryWet, "0.25" } });

    OrvaneProcessor stateSource;
    juce::MemoryBlock hostState;
    stateSource.getStateInformation (hostState);
    const auto hostStateXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (hostStateXml, nullptr);

    writeFile (folder.getChildFile ("Kept.orvpreset"), parameters);
    writeFile (folder.getChildFile ("Host State.orvpreset"), hostStateXml->toString());
    writeFile (folder.getChildFile ("Lower Case.orvpreset"), parameters.replace ("Parameters", "parameters"));
    writeFile (folder.getChildFile ("Foreign.orvpreset"), "<?xml version=\"1.0\"?>\n<Project><PARAM id=\"dryWet\" value=\"0\"/></Project>");
    writeFile (folder.getChildFile ("Not XML.orvpreset"), "dryWet=0");

    // Bytes that are not UTF-8: JUCE's text handling would read past their end.
    juce::MemoryBlock brokenUtf8;
    brokenUtf8.append (parameters.toRawUTF8(), parameters.getNumBytesAsUTF8() - std::strlen ("</Parameters>"));
    brokenUtf8.append ("<PARAM id=\"\xff\xff", 13);
    ASSERT_TRUE (folder.getChildFile ("Not UTF-8.orvpreset").replaceWithData (brokenUtf8.getData(), brokenUtf8.getSize()));
    ASSERT_TRUE (folder.getChildFile ("Empty.orvpreset").create().wasOk());
    writeFile (folder.getChildFile ("Other Extension.xml"), parameters);
    writeFile (folder.getChildFile ("Sub").getChildFile ("Nested.orvpreset"), parameters);
    ASSERT_TRUE (folder.getChildFile ("Folder.orvpreset").createDirectory().wasOk());

    // Names the name mapping would never produce: saving or deleting by them would miss the file.
    writeFile (folder.getChildFile (".hidden.orvpreset"), parameters);
    writeFile (folder.getChildFile ("a:b.orvpreset"), parameters);
    writeFile (folder.getChildFile (" Padded.orvpreset"), parameters);

    OrvaneProcessor processor;
    EXPECT_EQ (userPresetNames (processor.presetManager), "Kept");

    // A host state is not a preset: its "Parameters" child never replaced the tree from here.
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), defaultPlainValue (processor, paramIds::dryWet));
}

TEST (PresetManager, LoadingADamagedPresetGivesNonFiniteValuesTheirDefaults)
{
    testSupport::ScopedTemporaryHome home;
    writeFile (presetsFolderIn (home).getChildFile ("Damaged.orvpreset"),
               presetDocument ({ { paramIds::dryWet, "nan" },
                                 { paramIds::outputGain, "inf" },
                                 { paramIds::tiltAmount, "-inf" },
                                 { paramIds::shiftSemitones, "not a number" },
                                 { paramIds::gateThreshold, "" },
                                 { paramIds::blurDecay, "0.25" } })
                   .replace ("<Parameters>", "<Parameters>stray text"));

    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    ASSERT_EQ (userPresetNames (manager), "Damaged");

    for (const auto* id : { paramIds::dryWet, paramIds::outputGain, paramIds::tiltAmount, paramIds::shiftSemitones, paramIds::gateThreshold })
        testSupport::setParameter (processor.apvts, id, defaultPlainValue (processor, id) == 0.0f ? -0.5f : 0.5f);

    manager.loadPreset (numFactoryPresets);

    for (const auto* id : { paramIds::dryWet, paramIds::outputGain, paramIds::tiltAmount, paramIds::shiftSemitones, paramIds::gateThreshold })
    {
        SCOPED_TRACE (id);
        EXPECT_TRUE (std::isfinite (plainValue (processor, id)));
        EXPECT_FLOAT_EQ (plainValue (processor, id), defaultPlainValue (processor, id));
    }

    EXPECT_NEAR (plainValue (processor, paramIds::blurDecay), 0.25f, 1.0e-6f);

    // The tree itself carries the repaired values, so a later save cannot write NaN back.
    for (const auto& child : processor.apvts.copyState())
        EXPECT_TRUE (std::isfinite (static_cast<double> (child.getProperty ("value"))));
}

TEST (PresetManager, NextAndPreviousWrapAround)
{
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    testSupport::setParameter (processor.apvts, paramIds::dryWet, 0.33f);
    ASSERT_TRUE (manager.saveUserPreset ("Mine"));

    const auto last = (int) manager.presets.size() - 1;
    ASSERT_EQ (last, numFactoryPresets);

    struct Case
    {
        const char* name;
        int current;
        bool next;
        int expected;
    };

    const Case cases[] {
        { "next from the last wraps to the first", last, true, 0 },
        { "next with no current preset loads the first", -1, true, 0 },
        { "next from the first", 0, true, 1 },
        { "previous from the first wraps to the last", 0, false, last },
        { "previous with no current preset loads the last", -1, false, last },
        { "previous from the last", last, false, last - 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testSupport::setParameter (processor.apvts, paramIds::dryWet, 0.77f);
        testSupport::setParameter (processor.apvts, paramIds::fftSize, 0.0f);
        manager.currentIndex = c.current;

        if (c.next)
            manager.loadNextPreset();
        else
            manager.loadPreviousPreset();

        EXPECT_EQ (manager.currentIndex, c.expected);
        expectParametersMatch (processor, *manager.readPresetState (c.expected));
    }
}

TEST (PresetManager, OutOfRangeIndicesChangeNothing)
{
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    manager.loadPreset (3);
    testSupport::setParameter (processor.apvts, paramIds::dryWet, 0.42f);
    const auto count = (int) manager.presets.size();

    for (const auto index : { -1, count, count + 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (index);
        EXPECT_TRUE (manager.getPresetName (index).isEmpty());
        EXPECT_TRUE (manager.getPresetCategory (index).isEmpty());
        EXPECT_FALSE (manager.isUserPreset (index));
        EXPECT_FALSE (manager.deleteUserPreset (index));

        manager.loadPreset (index);
        EXPECT_EQ (manager.currentIndex, 3);
        EXPECT_EQ ((int) manager.presets.size(), count);
        EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.42f);
    }
}

TEST (PresetManager, LoadingInitRestoresEveryDefaultAsOneUndoStep)
{
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;

    manager.loadPreset (manager.getPresetList().indexOf ("Ring Mod - Metallic Swirl"));
    const auto swirl = processor.apvts.copyState();
    processor.undoManager.beginNewTransaction ("Edit");
    testSupport::editParameter (processor.apvts, paramIds::seqStep[20], 0.9f);
    testSupport::editParameter (processor.apvts, paramIds::outputGain, -12.0f);
    const auto edited = processor.apvts.copyState();

    manager.loadPreset (0);

    EXPECT_EQ (manager.currentIndex, 0);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load Preset");

    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        SCOPED_TRACE (ranged->paramID.toStdString());
        EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue());
    }

    // The tree holds what the parameters hold, so nothing more reaches the history later.
    const auto init = processor.apvts.copyState();
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load Preset");

    // One undo brings back the edited settings, the next one the preset before them.
    processor.undo();
    EXPECT_TRUE (processor.apvts.copyState().isEquivalentTo (edited));
    processor.undo();
    EXPECT_TRUE (processor.apvts.copyState().isEquivalentTo (swirl));
    processor.redo();
    processor.redo();
    EXPECT_TRUE (processor.apvts.copyState().isEquivalentTo (init));
}

TEST (PresetManager, SavingWritesTheTreeAndAppendsACurrentUserRecord)
{
    testSupport::ScopedTemporaryHome home;
    const auto file = presetsFolderIn (home).getChildFile ("Pad.orvpreset");

    {
        OrvaneProcessor processor;
        auto& manager = processor.presetManager;
        testSupport::setParameter (processor.apvts, paramIds::dryWet, 0.25f);
        testSupport::setParameter (processor.apvts, paramIds::reverbEnable, 1.0f);

        ASSERT_TRUE (manager.saveUserPreset ("Pad"));

        EXPECT_EQ (manager.presets.size(), (size_t) numFactoryPresets + 1);
        EXPECT_EQ (manager.currentIndex, numFactoryPresets);
        EXPECT_EQ (manager.getPresetName (numFactoryPresets), "Pad");
        EXPECT_TRUE (manager.isUserPreset (numFactoryPresets));
        EXPECT_EQ (manager.getPresetList()[numFactoryPresets], "User - Pad");

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
        const auto written = juce::parseXML (file);
        ASSERT_NE (written, nullptr);
        EXPECT_TRUE (written->hasTagName ("Parameters"));
        EXPECT_EQ (written->getNumChildElements(), paramIds::numParameters);
        EXPECT_FLOAT_EQ ((float) written->getChildByAttribute ("id", paramIds::dryWet)->getDoubleAttribute ("value"), 0.25f);

        testSupport::setParameter (processor.apvts, paramIds::dryWet, 0.9f);
        manager.loadPreset (0);
        manager.loadPreset (numFactoryPresets);
        EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.25f);
        EXPECT_FLOAT_EQ (plainValue (processor, paramIds::reverbEnable), 1.0f);
    }

    // The next instance finds the file and loads the same values.
    OrvaneProcessor reopened;
    ASSERT_EQ (userPresetNames (reopened.presetManager), "Pad");
    reopened.presetManager.loadPreset (numFactoryPresets);
    EXPECT_FLOAT_EQ (plainValue (reopened, paramIds::dryWet), 0.25f);
    EXPECT_FLOAT_EQ (plainValue (reopened, paramIds::reverbEnable), 1.0f);
}

TEST (PresetManager, SavingAnExistingNameReplacesThatRecord)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;

    testSupport::setParameter (processor.apvts, paramIds::dryWet, 0.25f);
    ASSERT_TRUE (manager.saveUserPreset ("Pad"));
    ASSERT_TRUE (manager.saveUserPreset ("Other"));
    testSupport::setParameter (processor.apvts, paramIds::dryWet, 0.75f);
    ASSERT_TRUE (manager.saveUserPreset ("Pad"));

    EXPECT_EQ (userPresetNames (manager), "Pad | Other");
    EXPECT_EQ (manager.currentIndex, numFactoryPresets);
    EXPECT_EQ (filesBelow (folder), "Other.orvpreset | Pad.orvpreset");

    testSupport::setParameter (processor.apvts, paramIds::dryWet, 0.5f);
    manager.loadPreset (numFactoryPresets);
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.75f);

    // Deleting the one record removes the file of the latest save, and nothing of it is left listed.
    ASSERT_TRUE (manager.deleteUserPreset (numFactoryPresets));
    EXPECT_EQ (userPresetNames (manager), "Other");
    EXPECT_EQ (filesBelow (folder), "Other.orvpreset");
}

TEST (PresetManager, DeletingFollowsTheRulesForFactoryCurrentEarlierAndMissingPresets)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;

    for (const auto* name : { "A", "B", "C", "D" })
        ASSERT_TRUE (manager.saveUserPreset (name));

    manager.loadPreset (numFactoryPresets + 2);   // C
    const auto count = manager.presets.size();

    // A factory preset is never deleted.
    EXPECT_FALSE (manager.deleteUserPreset (0));
    EXPECT_FALSE (manager.deleteUserPreset (numFactoryPresets - 1));
    EXPECT_EQ (manager.presets.size(), count);
    EXPECT_EQ (manager.currentIndex, numFactoryPresets + 2);

    // An earlier preset: the current index moves down and still names C.
    ASSERT_TRUE (manager.deleteUserPreset (numFactoryPresets));   // A
    EXPECT_FALSE (folder.getChildFile ("A.orvpreset").exists());
    EXPECT_EQ (manager.currentIndex, numFactoryPresets + 1);
    EXPECT_EQ (manager.getPresetName (manager.currentIndex), "C");

    // A later preset leaves the current index alone.
    ASSERT_TRUE (manager.deleteUserPreset (numFactoryPresets + 2));   // D
    EXPECT_EQ (manager.getPresetName (manager.currentIndex), "C");

    // The current preset: no preset is current any more.
    ASSERT_TRUE (manager.deleteUserPreset (numFactoryPresets + 1));   // C
    EXPECT_EQ (manager.currentIndex, -1);
    EXPECT_FALSE (folder.getChildFile ("C.orvpreset").exists());

    // A file that is already gone: the record goes all the same.
    ASSERT_TRUE (folder.getChildFile ("B.orvpreset").deleteFile());
    EXPECT_TRUE (manager.deleteUserPreset (numFactoryPresets));
    EXPECT_EQ (manager.presets.size(), (size_t) numFactoryPresets);
    EXPECT_EQ (filesBelow (folder), "");
}

TEST (PresetManager, DeletingNeverRemovesAFolderStandingInForTheFile)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    ASSERT_TRUE (manager.saveUserPreset ("Pad"));

    const auto file = folder.getChildFile ("Pad.orvpreset");
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory().wasOk());

    EXPECT_TRUE (manager.deleteUserPreset (numFactoryPresets));
    EXPECT_TRUE (file.isDirectory());
}

TEST (PresetManager, PresetNamesAreMappedToFilesInsideThePresetsFolder)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);

    struct Case
    {
        const char* name;
        const char* fileStem;   // nullptr: the name is refused
    };

    // A name maps to at most one file directly inside the folder; "/x" and "~x" share one.
    const Case cases[] {
        { "../x", "_._x" },
        { "../../../../tmp/escaped", "_._.._.._.._tmp_escaped" },
        { "/x", "_x" },
        { "a/b", "a_b" },
        { "a\\b", "a_b" },
        { "~", "_" },
        { "~x", "_x" },
        { ".hidden", "_hidden" },
        { "a..b", "a..b" },
        { "a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h" },
        { "tab\there\nnewline", "tab_here_newline" },
        { "bell\x07" "delete\x7f", "bell_delete_" },
        { "  Pad  ", "Pad" },
        { "con", "con_" },
        { "LPT1.take", "LPT1_.take" },
        { "Console", "Console" },
        { "\xc3\x89t\xc3\xa9 \xe2\x98\x83", "\xc3\x89t\xc3\xa9 \xe2\x98\x83" },
        { "", nullptr },
        { "   ", nullptr },
        { ".", nullptr },
        { "..", nullptr },
        { " ... ", nullptr },
    };

    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    manager.loadPreset (7);

    juce::StringArray expectedFiles;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto count = manager.presets.size();
        const auto saved = manager.saveUserPreset (juce::String::fromUTF8 (c.name));

        if (c.fileStem == nullptr)
        {
            EXPECT_FALSE (saved);
            EXPECT_EQ (manager.presets.size(), count);
            EXPECT_EQ (manager.currentIndex, 7);
            continue;
        }

        const auto stem = juce::String::fromUTF8 (c.fileStem);
        ASSERT_TRUE (saved);
        EXPECT_EQ (manager.getPresetName (manager.currentIndex), stem);
        EXPECT_TRUE (folder.getChildFile (stem + ".orvpreset").existsAsFile());
        expectedFiles.addIfNotAlreadyThere (stem + ".orvpreset");
        manager.loadPreset (7);
    }

    // Nothing was written anywhere but directly inside the presets folder.
    expectedFiles.sort (false);
    EXPECT_EQ (filesBelow (folder), expectedFiles.joinIntoString (" | "));

    juce::StringArray expectedBelowHome;

    for (const auto& fileName : expectedFiles)
        expectedBelowHome.add (folder.getChildFile (fileName).getRelativePathFrom (home.folder()));

    EXPECT_EQ (filesBelow (home.folder()), expectedBelowHome.joinIntoString (" | "));
    EXPECT_FALSE (juce::File ("/x.orvpreset").exists());
    EXPECT_FALSE (juce::File ("/tmp/escaped.orvpreset").exists());

    // A name read back from a file maps to that file again: the next instance lists every
    // file under its own name and deletes each one by it.
    OrvaneProcessor reopened;
    auto& reopenedManager = reopened.presetManager;
    juce::StringArray listedFiles;

    for (int index = numFactoryPresets; index < (int) reopenedManager.presets.size(); ++index)
        listedFiles.add (reopenedManager.getPresetName (index) + ".orvpreset");

    listedFiles.sort (false);
    EXPECT_EQ (listedFiles.joinIntoString (" | "), expectedFiles.joinIntoString (" | "));

    while (reopenedManager.isUserPreset (numFactoryPresets))
        ASSERT_TRUE (reopenedManager.deleteUserPreset (numFactoryPresets));

    EXPECT_EQ (filesBelow (folder), "");
}

TEST (PresetManager, AFailedWriteIsReportedAndAddsNothing)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    manager.loadPreset (5);

    // A folder stands where the file would go, with and without content.
    const auto occupied = folder.getChildFile ("Pad.orvpreset");
    writeFile (occupied.getChildFile ("keep.txt"), "keep");
    const auto emptyFolder = folder.getChildFile ("Empty.orvpreset");
    ASSERT_TRUE (emptyFolder.createDirectory().wasOk());

    for (const auto* name : { "Pad", "Empty" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (manager.saveUserPreset (name));
        EXPECT_EQ (manager.presets.size(), (size_t) numFactoryPresets);
        EXPECT_EQ (manager.currentIndex, 5);
    }

    EXPECT_TRUE (occupied.getChildFile ("keep.txt").existsAsFile());
    EXPECT_TRUE (emptyFolder.isDirectory());

    // The presets folder itself cannot be made: a file stands in its place.
    ASSERT_TRUE (folder.deleteRecursively());
    writeFile (folder, "not a folder");
    EXPECT_FALSE (manager.saveUserPreset ("Lost"));
    EXPECT_EQ (manager.presets.size(), (size_t) numFactoryPresets);
    EXPECT_EQ (manager.currentIndex, 5);
    EXPECT_TRUE (folder.existsAsFile());
}

TEST (PresetManager, DocumentsThatWouldReadOtherFilesOrNeverFinishAreRefused)
{
    // A preset file or a host's state comes from anywhere: its entities may not read other
    // files into the parameters or expand without end, and nothing in it may hang the parser.
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    writeFile (folder.getChildFile ("secret.txt"), "0.123");
    writeFile (home.folder().getChildFile ("outside.txt"), "<!ENTITY v \"0.456\">");

    const auto document = [] (const juce::String& declaration, const juce::String& dryWetText, const juce::String& content = {})
    {
        return presetDocument ({ { paramIds::dryWet, "reference" } })
            .replace ("\"reference\"", "\"" + dryWetText + "\"")
            .replace ("<Parameters>", declaration + "\n<Parameters>" + content);
    };

    const std::map<juce::String, juce::String> hostile {
        { "Sibling", document ("<!DOCTYPE Parameters [ <!ENTITY % s SYSTEM \"secret.txt\"> <!ENTITY v %s; > ]>", "&v;") },
        { "External", document ("<!DOCTYPE Parameters SYSTEM \"" + home.folder().getChildFile ("outside.txt").getFullPathName() + "\">", "&v;") },
        { "Recursive", document ("<!DOCTYPE Parameters [ <!ENTITY a \"&a;&a;\"> ]>", "&a;") },
        { "Laughs", document ("<!DOCTYPE Parameters [ <!ENTITY a \"0\"> <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\"> "
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"> <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\"> ]>", "&d;") },
        { "Instruction", document ({}, "0.25", "<?pi?>text") },
    };

    for (const auto& [name, text] : hostile)
        writeFile (folder.getChildFile (name + ".orvpreset"), text);

    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    EXPECT_EQ (userPresetNames (manager), "");

    for (int index = 0; index < (int) manager.presets.size(); ++index)
        if (manager.isUserPreset (index))
            manager.loadPreset (index);

    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), defaultPlainValue (processor, paramIds::dryWet));

    // The same documents wrapped as a host's saved state change nothing either.
    for (const auto& [name, text] : hostile)
    {
        SCOPED_TRACE (name);
        const auto wrapped = text.replace ("<Parameters>", "<BrindleState><Parameters>")
                                 .replace ("</Parameters>", "</Parameters></BrindleState>");
        juce::MemoryBlock state;
        juce::MemoryOutputStream out (state, false);
        out.writeInt (0x21324356);   // the header of a binary XML block
        out.writeInt ((int) wrapped.getNumBytesAsUTF8());
        out << wrapped;
        out.writeByte (0);
        out.flush();

        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), defaultPlainValue (processor, paramIds::dryWet));
    }

    // A saved preset keeps its XML declaration and loads.
    ASSERT_TRUE (manager.saveUserPreset ("Plain"));
    EXPECT_TRUE (folder.getChildFile ("Plain.orvpreset").loadFileAsString().startsWith ("<?xml"));
    EXPECT_EQ (userPresetNames (PresetManager (processor.apvts)), "Plain");
}

TEST (PresetManager, UserPresetsAreListedByNameIgnoringCase)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);

    // Written in an order no listing would sort them in.
    for (const auto* name : { "gamma", "beta", "Delta", "alpha 2", "Alpha", "2 Bells", "10 Bells" })
        writeFile (folder.getChildFile (juce::String (name) + ".orvpreset"), presetDocument ({}));

    OrvaneProcessor processor;
    EXPECT_EQ (userPresetNames (processor.presetManager), "10 Bells | 2 Bells | Alpha | alpha 2 | beta | Delta | gamma");
}

TEST (PresetManager, AsksTheFolderWhetherASaveWouldReplaceAFile)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    ASSERT_TRUE (manager.saveUserPreset ("Pad"));
    ASSERT_TRUE (manager.saveUserPreset ("a_b"));
    ASSERT_TRUE (manager.saveUserPreset ("Gone"));

    // Since this instance scanned the folder, another one (another track) saved a preset
    // this list does not hold, and a listed preset's file was removed.
    OrvaneProcessor otherTrack;
    ASSERT_TRUE (otherTrack.presetManager.saveUserPreset ("Other Track"));
    ASSERT_TRUE (folder.getChildFile ("Gone.orvpreset").deleteFile());
    ASSERT_EQ (userPresetNames (manager), "Pad | a_b | Gone");

    struct Case
    {
        const char* name;
        bool exists;
    };

    const Case cases[] = {
        { "Pad", true },
        { "  Pad\t", true },          // saving trims, so this is the same file
        { "a/b", true },               // a separator maps onto the same file name
        { "Other Track", true },       // on disk, though not in this list
        { "Gone", false },             // in this list, though no longer on disk
        { "pad", false },              // another file on a case-sensitive file system
        { "Init", false },             // factory presets are never replaced
        { "", false },
        { "..", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (manager.userPresetFileExists (c.name), c.exists);
    }

    // Saving over the other instance's file lists it here too, once.
    ASSERT_TRUE (manager.saveUserPreset ("Other Track"));
    ASSERT_TRUE (manager.saveUserPreset ("Other Track"));
    EXPECT_EQ (userPresetNames (manager), "Pad | a_b | Gone | Other Track");
}

TEST (PresetManager, EntriesThatAreNotSmallRegularFilesAreSkippedWithoutBlocking)
{
    // Every instance scans the folder while the host creates it: a named pipe there would
    // hang the host, a link to a device would be read without end, a huge file would take
    // minutes and gigabytes, and a deeply nested one would overflow a host thread's stack.
    constexpr size_t hostThreadStackBytes = 1 << 20;
    constexpr int hangTimeoutMs = 10000;

    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    const auto preset = presetDocument ({ { paramIds::dryWet, "0.25" } });
    const auto outside = home.folder().getChildFile ("elsewhere");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    ASSERT_TRUE (folder.createDirectory().wasOk());

    writeFile (folder.getChildFile ("Kept.orvpreset"), preset);
    writeFile (outside.getChildFile ("Target.orvpreset"), preset);
    ASSERT_TRUE (makeLink (folder.getChildFile ("Linked.orvpreset"), outside.getChildFile ("Target.orvpreset").getFullPathName()));
    writeFile (folder.getChildFile ("Padded.orvpreset"), paddedTo (preset, 200 * 1024));

    const auto pipe = folder.getChildFile ("Pipe.orvpreset");
    const auto pipeElsewhere = outside.getChildFile ("pipe");
    ASSERT_TRUE (makeNamedPipe (pipe));
    ASSERT_TRUE (makeNamedPipe (pipeElsewhere));
    ASSERT_TRUE (makeLink (folder.getChildFile ("Pipe Link.orvpreset"), pipeElsewhere.getFullPathName()));
    ASSERT_TRUE (makeLink (folder.getChildFile ("Zero.orvpreset"), "/dev/zero"));
    ASSERT_TRUE (makeLink (folder.getChildFile ("Dangling.orvpreset"), outside.getChildFile ("missing").getFullPathName()));
    ASSERT_TRUE (makeSparseFile (folder.getChildFile ("Huge.orvpreset"), (juce::int64) hugeFileBytes));
    writeFile (folder.getChildFile ("Over Limit.orvpreset"), paddedTo (preset, (int) PresetManager::maxPresetFileBytes + 1024));
    writeFile (folder.getChildFile ("Deep.orvpreset"), nestedInside (preset, 30000));

    OrvaneProcessor processor;
    std::unique_ptr<PresetManager> scanned;
    double elapsedMs = 0;
    const auto heapBefore = testSupport::heapBytesInUse();

    const auto ended = testSupport::runOnThreadWithStack (hostThreadStackBytes, [&]
    {
        const auto started = testSupport::threadCpuMilliseconds();
        scanned = std::make_unique<PresetManager> (processor.apvts);
        elapsedMs = testSupport::threadCpuMilliseconds() - started;
    },
    hangTimeoutMs, [&] { releaseReaders (pipe); releaseReaders (pipeElsewhere); });

    ASSERT_TRUE (ended) << "the scan waited on a named pipe";
    const auto heapKeptBytes = (double) testSupport::heapBytesInUse() - (double) heapBefore;

    EXPECT_EQ (userPresetNames (*scanned), "Kept | Linked | Padded");
    EXPECT_LT (elapsedMs, 500.0 * testSupport::sanitizerSlowdown);
    EXPECT_LT (heapKeptBytes, 4.0 * 1024 * 1024);

    // A link is followed: the preset it points to loads.
    ASSERT_TRUE (scanned->loadPreset (numFactoryPresets + 1));
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.25f);
}

TEST (PresetManager, ManyPresetsAreListedQuicklyAndKeepOnlyTheirNames)
{
    constexpr int presetCount = 5000;
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    const auto preset = presetDocument ({ { paramIds::dryWet, "0.75" } });

    for (int number = 0; number < presetCount; ++number)
        writeFile (folder.getChildFile ("Preset " + juce::String (number).paddedLeft ('0', 4) + ".orvpreset"), preset);

    OrvaneProcessor processor;
    const auto heapBefore = testSupport::heapBytesInUse();
    const auto started = testSupport::threadCpuMilliseconds();
    PresetManager manager (processor.apvts);
    const auto elapsedMs = testSupport::threadCpuMilliseconds() - started;
    const auto heapKeptBytes = (double) testSupport::heapBytesInUse() - (double) heapBefore;

    ASSERT_EQ ((int) manager.presets.size(), numFactoryPresets + presetCount);
    EXPECT_LT (elapsedMs, 1000.0 * testSupport::sanitizerSlowdown);

    // Per user preset: its name and path, not its parameter tree (about 25 KiB as XML).
    EXPECT_LT (heapKeptBytes / presetCount, 1024.0);

    // The values come from the file when the preset is loaded.
    ASSERT_TRUE (manager.loadPreset (numFactoryPresets + presetCount - 1));
    EXPECT_EQ (manager.getPresetName (manager.currentIndex), "Preset 4999");
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.75f);
}

TEST (PresetManager, AFileThatChangedSinceTheScanLoadsWhatItHoldsNowOrNothing)
{
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    const auto preset = presetDocument ({ { paramIds::dryWet, "0.25" } });

    OrvaneProcessor hostStateSource;
    juce::MemoryBlock hostState;
    hostStateSource.getStateInformation (hostState);

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> change;
        float loadedDryWet;   // negative: the preset fails to load
    };

    const Case cases[] {
        { "rewritten with other values", [] (const juce::File& file)
          { return file.replaceWithText (presetDocument ({ { paramIds::dryWet, "0.62" } })); }, 0.62f },
        { "removed", [] (const juce::File& file) { return file.deleteFile(); }, -1.0f },
        { "replaced by a folder", [] (const juce::File& file) { return file.deleteFile() && file.createDirectory().wasOk(); }, -1.0f },
        { "replaced by a named pipe", [] (const juce::File& file) { return file.deleteFile() && makeNamedPipe (file); }, -1.0f },
        { "replaced by a link to a device", [] (const juce::File& file) { return file.deleteFile() && makeLink (file, "/dev/zero"); }, -1.0f },
        { "grown past the size limit", [] (const juce::File& file)
          { return file.deleteFile() && makeSparseFile (file, (juce::int64) hugeFileBytes); }, -1.0f },
        { "cut off halfway", [&preset] (const juce::File& file)
          { return file.replaceWithText (preset.substring (0, preset.length() / 2)); }, -1.0f },
        { "nested thirty thousand deep", [&preset] (const juce::File& file)
          { return file.replaceWithText (nestedInside (preset, 30000)); }, -1.0f },
        { "now a host's state", [&hostState] (const juce::File& file)
          { return file.replaceWithData (juce::addBytesToPointer (hostState.getData(), 8), hostState.getSize() - 9); }, -1.0f },
    };

    for (const auto& c : cases)
        writeFile (folder.getChildFile (juce::String (c.name) + ".orvpreset"), preset);

    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    ASSERT_EQ (manager.presets.size(), (size_t) numFactoryPresets + std::size (cases));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto index = manager.getPresetList().indexOf (juce::String ("User - ") + c.name);
        ASSERT_GE (index, numFactoryPresets);
        ASSERT_TRUE (c.change (folder.getChildFile (juce::String (c.name) + ".orvpreset")));

        manager.loadPreset (3);
        processor.undoManager.beginNewTransaction ("Edit");
        testSupport::editParameter (processor.apvts, paramIds::dryWet, 0.5f);

        // Quick to read, and never waiting on what the file has become (a pipe with no writer).
        const auto started = testSupport::threadCpuMilliseconds();
        const auto startedMs = juce::Time::getMillisecondCounterHiRes();
        const auto loaded = manager.loadPreset (index);
        EXPECT_LT (testSupport::threadCpuMilliseconds() - started, 250.0 * testSupport::sanitizerSlowdown);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startedMs, 5000.0);

        if (c.loadedDryWet >= 0.0f)
        {
            EXPECT_TRUE (loaded);
            EXPECT_EQ (manager.currentIndex, index);
            EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), c.loadedDryWet);
            continue;
        }

        EXPECT_FALSE (loaded);
        EXPECT_EQ (manager.currentIndex, 3);
        EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.5f);
        EXPECT_EQ (processor.undoManager.getUndoDescription(), "Edit");

        // Stepping onto it fails the same way.
        manager.currentIndex = index - 1;
        EXPECT_FALSE (manager.loadNextPreset());
        EXPECT_EQ (manager.currentIndex, index - 1);
    }

    // A named pipe is never opened for reading, so no writer is needed to end the load.
    releaseReaders (folder.getChildFile ("replaced by a named pipe.orvpreset"));
}

TEST (PresetManager, NamesThatAreNotUtf8AreLeftOut)
{
    // Names saved on older systems in Latin-1 or Windows-1252: no name's bytes reach JUCE's
    // strings unless they are UTF-8, which would decode one length and copy another.
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto preset = presetDocument ({ { paramIds::dryWet, "0.25" } });

    const std::string notUtf8[] {
        "\x80", "\xc0", "\xf0", "A\x80" + std::string (240, 'X'),
        "Bass 80\x80", "\xc0 la carte",
        "\xc0\xaf",                 // an overlong '/'
        "\xed\xa0\x80",             // a surrogate
        "\xf4\x90\x80\x80",         // beyond U+10FFFF
        "caf\xc3",                  // cut off in the middle of a character
    };

    for (const auto& name : notUtf8)
        ASSERT_TRUE (writeRawNamedFile (folder, name + ".orvpreset", preset));

    ASSERT_TRUE (writeRawNamedFile (folder, "Bass 80\xe2\x82\xac.orvpreset", preset));
    ASSERT_TRUE (writeRawNamedFile (folder, "\xc3\x80 la carte.orvpreset", preset));

    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    EXPECT_EQ (userPresetNames (manager), juce::String::fromUTF8 ("Bass 80\xe2\x82\xac | \xc3\x80 la carte"));

    ASSERT_TRUE (manager.loadPreset (numFactoryPresets + 1));
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.25f);
}

TEST (PresetManager, LinksAreListedOnlyWhenTheyLeadToPresetFiles)
{
    // A link in the presets folder is followed to a regular file named as a preset file is,
    // wherever it lies; a link to anything else (a system file, notes, a folder) is left
    // out and its target never opened, at the scan or at a load.
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    const auto outside = home.folder().getChildFile ("elsewhere");
    const auto preset = presetDocument ({ { paramIds::dryWet, "0.25" } });
    const auto target = outside.getChildFile ("Target.orvpreset");
    const auto notes = outside.getChildFile ("notes.txt");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    writeFile (target, preset);
    writeFile (notes, preset);
    ASSERT_TRUE (outside.getChildFile ("Folder.orvpreset").createDirectory().wasOk());

    ASSERT_TRUE (makeLink (folder.getChildFile ("Linked.orvpreset"), target.getFullPathName()));
    ASSERT_TRUE (makeLink (outside.getChildFile ("Hop.orvpreset"), target.getFullPathName()));
    ASSERT_TRUE (makeLink (folder.getChildFile ("Chain.orvpreset"), outside.getChildFile ("Hop.orvpreset").getFullPathName()));
    ASSERT_TRUE (makeLink (folder.getChildFile ("Notes.orvpreset"), notes.getFullPathName()));
    ASSERT_TRUE (makeLink (folder.getChildFile ("Hostname.orvpreset"), "/etc/hostname"));
    ASSERT_TRUE (makeLink (folder.getChildFile ("To Folder.orvpreset"), outside.getChildFile ("Folder.orvpreset").getFullPathName()));
    ASSERT_TRUE (makeLink (outside.getChildFile ("Hop To Notes.orvpreset"), notes.getFullPathName()));
    ASSERT_TRUE (makeLink (folder.getChildFile ("Hop To Notes.orvpreset"), outside.getChildFile ("Hop To Notes.orvpreset").getFullPathName()));

    OpenedFiles notesOpened (notes);
    ASSERT_TRUE (notesOpened.isWatching());

    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    EXPECT_EQ (userPresetNames (manager), "Chain | Linked");

    for (int index = numFactoryPresets; index < (int) manager.presets.size(); ++index)
    {
        testSupport::editParameter (processor.apvts, paramIds::dryWet, 0.5f);
        ASSERT_TRUE (manager.loadPreset (index));
        EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.25f);
    }

    // A listed link turned toward the notes since the scan loads nothing.
    const auto linked = folder.getChildFile ("Linked.orvpreset");
    ASSERT_TRUE (linked.deleteFile());
    ASSERT_TRUE (makeLink (linked, notes.getFullPathName()));
    EXPECT_FALSE (manager.loadPreset (manager.getPresetList().indexOf ("User - Linked")));

    EXPECT_EQ (notesOpened.take().joinIntoString (" | "), "");
}

TEST (PresetManager, EachFileOfTheFolderIsReadOncePerProcess)
{
    // Every instance lists the folder; a file is read again only when it changed since
    // another instance read it, so a folder of thousands of presets costs its listing.
    constexpr int presetCount = 3000;
    testSupport::ScopedTemporaryHome home;
    const auto folder = presetsFolderIn (home);
    const auto preset = juce::String ("<Parameters><PARAM id=\"dryWet\" value=\"0.75\"/></Parameters>");
    const auto nameOf = [] (int number) { return "Preset " + juce::String (number).paddedLeft ('0', 4); };

    for (int number = 0; number < presetCount; ++number)
        writeFile (folder.getChildFile (nameOf (number) + ".orvpreset"), preset);

    OrvaneProcessor first;
    ASSERT_EQ ((int) first.presetManager.presets.size(), numFactoryPresets + presetCount);

    OpenedFiles opened (folder);
    ASSERT_TRUE (opened.isWatching());

    const auto started = testSupport::threadCpuMilliseconds();
    OrvaneProcessor second;
    const auto secondMs = testSupport::threadCpuMilliseconds() - started;
    EXPECT_EQ ((int) second.presetManager.presets.size(), numFactoryPresets + presetCount);
    EXPECT_EQ (opened.take().size(), 0) << "files read again";
    EXPECT_LT (secondMs, 500.0 * testSupport::sanitizerSlowdown);

    // A changed file and a new one are read; a removed one leaves the list.
    writeFile (folder.getChildFile (nameOf (7) + ".orvpreset"), "<Parameters><PARAM id=\"dryWet\" value=\"0.5\"/></Parameters>");
    writeFile (folder.getChildFile ("Fresh.orvpreset"), preset);
    ASSERT_TRUE (folder.getChildFile (nameOf (8) + ".orvpreset").deleteFile());
    writeFile (folder.getChildFile (nameOf (9) + ".orvpreset"), "damaged");
    opened.take();

    OrvaneProcessor third;
    auto& manager = third.presetManager;
    auto reads = opened.take();
    reads.sort (false);

    if (reads.size() <= 10)
        EXPECT_EQ (reads.joinIntoString (" | "), "Fresh.orvpreset | Preset 0007.orvpreset | Preset 0009.orvpreset");
    else
        ADD_FAILURE() << reads.size() << " files read, not the three that changed";
    EXPECT_EQ ((int) manager.presets.size(), numFactoryPresets + presetCount - 1);
    EXPECT_EQ (manager.getPresetList().indexOf ("User - " + nameOf (8)), -1);
    EXPECT_EQ (manager.getPresetList().indexOf ("User - " + nameOf (9)), -1);

    ASSERT_TRUE (manager.loadPreset (manager.getPresetList().indexOf ("User - " + nameOf (7))));
    EXPECT_FLOAT_EQ (plainValue (third, paramIds::dryWet), 0.5f);
    ASSERT_TRUE (manager.loadPreset (manager.getPresetList().indexOf ("User - Fresh")));
    EXPECT_FLOAT_EQ (plainValue (third, paramIds::dryWet), 0.75f);
}
