/*
 * Saves presets through the save dialog, opened from the editor's header or from the preset
 * browser, and checks the result in the preset manager's list, the header button's text and the
 * files on disk. SaveFixture carries the common steps: openDialog() brings the dialog up, and
 * saveAs() types a name and confirms it. A question about replacing a preset, or the report of a
 * failed write, is then the current dialog, and the test answers it before it goes on. The home
 * folder is temporary, so each test starts without user presets.
 */
#include "EditorTestSupport.h"

#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

namespace
{
// Factory presets take the indices 0 to 43, so this is also the index of the first user preset
// saved.
constexpr int numFactoryPresets = 44;

struct SaveFixture
{
    /** Clicks "Save" in the header and waits for the dialog. */
    juce::AlertWindow* openDialog()
    {
        // The click is posted as a message, hence the wait. A dialog that is still open would end
        // that wait at once, so it has to be answered before this is called again.
        editor().savePresetButton.triggerClick();
        testSupport::pumpUntil ([] { return testSupport::currentDialog() != nullptr; }, 2000);
        // Null when no dialog came up in time, so callers check it before use.
        return testSupport::currentDialog();
    }

    /** Saves through the dialog: types `name` and presses "Save". */
    void saveAs (const juce::String& name)
    {
        auto* dialog = openDialog();
        ASSERT_NE (dialog, nullptr);
        ASSERT_NE (dialog->getTextEditor ("presetName"), nullptr);
        dialog->getTextEditor ("presetName")->setText (name);
        ASSERT_TRUE (testSupport::pressDialogButton ("Save"));
    }

    /** Every file and folder below the temporary home, relative to it, sorted and joined
        with " | ", without the cache the window system keeps there. */
    juce::String filesInHome() const
    {
        juce::StringArray paths;

        for (const auto& file : home.folder().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            if (! file.getRelativePathFrom (home.folder()).startsWith (".cache"))
                paths.add (file.getRelativePathFrom (home.folder()));

        // A folder search promises no fixed order; sorting makes the result comparable with a
        // literal.
        paths.sort (false);
        return paths.joinIntoString (" | ");
    }

    /** The value of parameter `paramId` stored in a preset file. */
    static double storedValue (const juce::File& file, const char* paramId)
    {
        const auto xml = juce::parseXML (file);

        if (xml != nullptr)
            for (const auto* child : xml->getChildIterator())
                if (child->getStringAttribute ("id") == paramId)
                    return child->getDoubleAttribute ("value");

        // Returned when the file can't be parsed or has no such parameter. It is far from the 0.25
        // and 0.75 that the tests store, so a missing value can't pass for a stored one.
        return -1.0;
    }

    OrvaneEditor& editor() { return editorFixture->editor; }
    PresetManager& manager() { return editorFixture->processor.presetManager; }
    juce::File presetsFolder() { return manager().getPresetsFolder(); }

    // Built before the editor fixture and destroyed after it, so the temporary home is there for
    // the processor's whole life.
    testSupport::ScopedTemporaryHome home;
    // Held by pointer so that a test can destroy the editor early, while the home folder and the
    // rest of the fixture stay.
    std::unique_ptr<testSupport::EditorFixture> editorFixture = std::make_unique<testSupport::EditorFixture>();
};
} // namespace

TEST (SavePresetDialog, OffersANameFieldAndSavesTheTrimmedName)
{
    SaveFixture f;
    auto* dialog = f.openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save Preset");
    EXPECT_EQ (dialog->getTextEditorContents ("presetName"), "My Preset");
    ASSERT_TRUE (testSupport::pressDialogButton ("Cancel"));
    EXPECT_EQ (f.manager().presets.size(), (size_t) numFactoryPresets);

    struct Case
    {
        const char* typed;
        const char* savedAs;   // the listed name and file stem; null: nothing saved
    };

    const Case cases[] = {
        { "  Morning Pad \t", "Morning Pad" },
        { "", nullptr },
        { "   ", nullptr },
        { "Night", "Night" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Read anew for each case, since the cases share one fixture and the list grows with each
        // successful save.
        const auto before = f.manager().presets.size();
        const auto buttonBefore = f.editor().presetButton.getButtonText();
        f.saveAs (c.typed);

        if (c.savedAs == nullptr)
        {
            EXPECT_EQ (f.manager().presets.size(), before);
            EXPECT_EQ (f.editor().presetButton.getButtonText(), buttonBefore);
            continue;
        }

        ASSERT_EQ (f.manager().presets.size(), before + 1);
        EXPECT_EQ (f.manager().getPresetName (f.manager().currentIndex), c.savedAs);
        EXPECT_EQ (f.editor().presetButton.getButtonText(), c.savedAs);
        EXPECT_TRUE (f.presetsFolder().getChildFile (juce::String (c.savedAs) + ".orvpreset").existsAsFile());
    }

    // The whole tree is compared, so a file left behind by one of the blank names would show up as
    // an extra entry.
    EXPECT_EQ (f.filesInHome(), ".config | .config/Brindle | .config/Brindle/Presets | "
                                ".config/Brindle/Presets/Morning Pad.orvpreset | .config/Brindle/Presets/Night.orvpreset");
}

TEST (SavePresetDialog, HostileNamesLandInsideThePresetsFolder)
{
    // Used as paths, these would lead out of the presets folder or into folders below it: parent
    // steps, absolute paths, a home shortcut, a drive letter, and both kinds of slash.
    const char* const names[] = {
        "../../outside",
        "/tmp/absolute",
        "..\\..\\windows",
        "~/home",
        "sub/folder/name",
        "C:\\name",
    };

    SaveFixture f;

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        f.saveAs (name);

        // The newest record is the last one. Its name may differ from the typed one, so the file
        // is looked up by the recorded name.
        const auto& record = f.manager().presets.back();
        const auto file = f.presetsFolder().getChildFile (record.name + ".orvpreset");
        // getChildFile() follows "../" and slashes in its argument, so the parent is the presets
        // folder only if the recorded name has none that lead elsewhere.
        EXPECT_EQ (file.getParentDirectory(), f.presetsFolder());
        EXPECT_TRUE (file.existsAsFile());
    }

    // Nothing anywhere else: no folder inside the presets folder, no file beside it.
    juce::StringArray elsewhere;

    // Keeps each path that is not a direct child of the presets folder. The folder's own path has
    // no trailing slash and is kept too, which is why the expected text lists the chain of folders
    // down to it.
    for (const auto& path : juce::StringArray::fromTokens (f.filesInHome(), "|", ""))
        if (! path.trim().startsWith (".config/Brindle/Presets/") || path.fromFirstOccurrenceOf ("Presets/", false, false).containsChar ('/'))
            elsewhere.add (path.trim());

    EXPECT_EQ (elsewhere.joinIntoString (" | "), ".config | .config/Brindle | .config/Brindle/Presets");
    // This path is outside the temporary home, where filesInHome() can't see it, so it gets its
    // own check.
    EXPECT_FALSE (juce::File ("/tmp/absolute.orvpreset").exists());
    // Six names give six new records, 50 in all, so no two of them ended up as the same preset.
    EXPECT_EQ (f.manager().presets.size(), (size_t) numFactoryPresets + std::size (names));
}

TEST (SavePresetDialog, AFailedWriteIsReportedAndAddsNothing)
{
    SaveFixture f;

    // A folder where the file would go: the file cannot be written.
    ASSERT_TRUE (f.presetsFolder().getChildFile ("Blocked.orvpreset").createDirectory().wasOk());
    const auto buttonBefore = f.editor().presetButton.getButtonText();

    f.saveAs ("Blocked");

    auto* report = testSupport::currentDialog();
    ASSERT_NE (report, nullptr);
    EXPECT_EQ (report->getName(), "Preset Not Saved");
    EXPECT_EQ (f.manager().presets.size(), (size_t) numFactoryPresets);
    // Still the preset a fresh processor starts on: the failed save did not change the current
    // one.
    EXPECT_EQ (f.manager().currentIndex, 0);
    EXPECT_EQ (f.editor().presetButton.getButtonText(), buttonBefore);

    ASSERT_TRUE (testSupport::pressDialogButton ("OK"));
    EXPECT_EQ (testSupport::currentDialog(), nullptr);
}

TEST (SavePresetDialog, SavingOverAUserPresetAsksFirst)
{
    SaveFixture f;
    f.editorFixture->audio.set (paramIds::dryWet, 0.25f);
    f.saveAs ("Pad");
    const auto file = f.presetsFolder().getChildFile ("Pad.orvpreset");
    ASSERT_NEAR (SaveFixture::storedValue (file, paramIds::dryWet), 0.25, 1.0e-6);

    f.editorFixture->audio.set (paramIds::dryWet, 0.75f);

    // "Cancel" keeps the file and the list as they were.
    f.saveAs ("  Pad ");
    // The name was typed with blanks around it, so the question also shows that it is trimmed
    // before it is compared with existing presets.
    auto* question = testSupport::currentDialog();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Replace Preset");
    ASSERT_TRUE (testSupport::pressDialogButton ("Cancel"));
    // The parameter is already at 0.75, so 0.25 in the file shows that nothing was written.
    EXPECT_NEAR (SaveFixture::storedValue (file, paramIds::dryWet), 0.25, 1.0e-6);
    EXPECT_EQ (f.manager().presets.size(), (size_t) numFactoryPresets + 1);

    // "Replace" writes the file again and keeps one record for it.
    f.saveAs ("Pad");
    ASSERT_TRUE (testSupport::pressDialogButton ("Replace"));
    EXPECT_NEAR (SaveFixture::storedValue (file, paramIds::dryWet), 0.75, 1.0e-6);
    EXPECT_EQ (f.manager().presets.size(), (size_t) numFactoryPresets + 1);
    // The replaced preset keeps its place, the first index after the factory presets.
    EXPECT_EQ (f.manager().currentIndex, numFactoryPresets);
    EXPECT_EQ (f.editor().presetButton.getButtonText(), "Pad");

    // A factory preset's name is not a user preset: it saves without asking.
    f.saveAs ("Init");
    EXPECT_EQ (testSupport::currentDialog(), nullptr);
    EXPECT_EQ (f.manager().getPresetName (f.manager().currentIndex), "Init");
    // Two presets are now called "Init", so the name alone would not tell whether the new one is
    // current.
    EXPECT_TRUE (f.manager().isUserPreset (f.manager().currentIndex));
}

TEST (SavePresetDialog, ASaveFromTheOpenBrowserIsListedAsTheCurrentRow)
{
    SaveFixture f;
    auto& browser = f.editor().presetBrowser;
    f.editor().presetButton.triggerClick();
    ASSERT_TRUE (testSupport::pumpUntil ([&] { return browser.isVisible(); }, 2000));

    browser.saveButton.triggerClick();
    ASSERT_TRUE (testSupport::pumpUntil ([] { return testSupport::currentDialog() != nullptr; }, 2000));
    testSupport::currentDialog()->getTextEditor ("presetName")->setText ("Fresh");
    ASSERT_TRUE (testSupport::pressDialogButton ("Save"));

    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (browser.categories.contains ("User"));
    EXPECT_EQ (browser.statusLabel.getText(), "45 presets");
    // The browser lists every preset, with the user's after the factory ones, so the new preset is
    // in row 44, the 45th.
    ASSERT_EQ (browser.presetList.getSelectedRow(), numFactoryPresets);
    EXPECT_EQ (browser.filteredIndices[(size_t) numFactoryPresets], f.manager().currentIndex);
}

TEST (SavePresetDialog, ClosingTheEditorClosesItsDialogs)
{
    SaveFixture f;
    ASSERT_NE (f.openDialog(), nullptr);

    f.editorFixture.reset();
    // The dialog may go away only through a posted message, so messages are pumped before the
    // check.
    testSupport::pumpUntil ([] { return testSupport::currentDialog() == nullptr; });

    EXPECT_EQ (testSupport::currentDialog(), nullptr);
}

TEST (SavePresetDialog, SavingOverAPresetAnotherInstanceSavedMeanwhileAsksFirst)
{
    SaveFixture f;

    // Another track's instance saves "Pad" after this editor's instance scanned the folder.
    {
        // This processor uses the same temporary home and so the same presets folder. It is gone
        // at the end of the block, and only its file remains.
        OrvaneProcessor otherTrack;
        testSupport::setParameter (otherTrack.apvts, paramIds::dryWet, 0.25f);
        ASSERT_TRUE (otherTrack.presetManager.saveUserPreset ("Pad"));
    }

    const auto file = f.presetsFolder().getChildFile ("Pad.orvpreset");
    // This instance's list does not know the new file yet, so the question that follows can't come
    // from the list alone; the file on disk has to be noticed.
    ASSERT_EQ (f.manager().presets.size(), (size_t) numFactoryPresets);
    f.editorFixture->audio.set (paramIds::dryWet, 0.75f);

    f.saveAs ("Pad");
    auto* question = testSupport::currentDialog();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Replace Preset");
    ASSERT_TRUE (testSupport::pressDialogButton ("Cancel"));
    EXPECT_NEAR (SaveFixture::storedValue (file, paramIds::dryWet), 0.25, 1.0e-6);

    // Replacing it lists it here as well.
    f.saveAs ("Pad");
    ASSERT_TRUE (testSupport::pressDialogButton ("Replace"));
    EXPECT_NEAR (SaveFixture::storedValue (file, paramIds::dryWet), 0.75, 1.0e-6);
    EXPECT_EQ (f.manager().presets.size(), (size_t) numFactoryPresets + 1);
    EXPECT_EQ (f.editor().presetButton.getButtonText(), "Pad");
}
