#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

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
    expectParametersMatch (processor, *manager.presets[(size_t) indexOfB].state);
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
        expectParametersMatch (processor, *manager.presets[(size_t) c.expected].state);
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

TEST (PresetManager, FindsTheUserPresetASaveWouldReplace)
{
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    ASSERT_TRUE (manager.saveUserPreset ("Pad"));
    ASSERT_TRUE (manager.saveUserPreset ("a_b"));
    const auto pad = numFactoryPresets, aB = numFactoryPresets + 1;

    struct Case
    {
        const char* name;
        int expected;
    };

    const Case cases[] = {
        { "Pad", pad },
        { "  Pad\t", pad },          // saving trims, so this is the same file
        { "a/b", aB },               // a separator maps onto the same file name
        { "pad", -1 },               // another file on a case-sensitive file system
        { "Init", -1 },              // factory presets are never replaced
        { "", -1 },
        { "..", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (manager.findUserPreset (c.name), c.expected);
    }
}
