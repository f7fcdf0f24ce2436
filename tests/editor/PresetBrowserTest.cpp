/*
 * Drives the preset browser inside a live editor with clicks, key presses and search text, and
 * checks the rows it lists, the preset it loads, the files on disk and the drawn pixels. Each test
 * works on a BrowserFixture with its own temporary home folder, so user presets saved or deleted
 * there don't reach another test. The usual path is open(), then chooseCategory() and search() to
 * narrow the list, then clickRow() on a row found with rowOf(). Rows are positions in the
 * browser's filteredIndices, whose entries are indices into the preset manager's list, so a row
 * number holds only until the filter or the list changes.
 */
#include "EditorTestSupport.h"

#include "editor/PresetBrowser.h"
#include "editor/ThemePalette.h"
#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

namespace
{
// The literal status texts in the tests build on this number, such as "46 presets" with two user
// presets, and have to change along with it.
constexpr int numFactoryPresets = 44;

/** An editor on a fresh user preset folder, with its preset browser at hand. */
struct BrowserFixture
{
    /** User presets saved before the editor opens (each one becomes current in turn). */
    explicit BrowserFixture (std::initializer_list<const char*> userPresets = {})
    {
        for (const auto* name : userPresets)
            EXPECT_TRUE (editorFixture->processor.presetManager.saveUserPreset (name));

        // The presets were saved through the manager and not through the editor, so the header
        // button's text is refreshed here.
        editorFixture->editor.updatePresetButtonText();
    }

    /** Opens the browser the way the preset button does. */
    void open()
    {
        // triggerClick() posts the click as a message instead of running it at once, so messages
        // have to be pumped before the browser can show. A failing ASSERT leaves only this helper,
        // not the test that called it.
        editor().presetButton.triggerClick();
        ASSERT_TRUE (testSupport::pumpUntil ([this] { return browser().isVisible(); }, 2000));
    }

    // Finds the row by the category's text and presses it, so the choice goes through the list's
    // own mouse handling. An unknown category gives row -1 and ends the helper before any press.
    void chooseCategory (const juce::String& category)
    {
        const auto row = browser().categories.indexOf (category);
        ASSERT_GE (row, 0) << category;
        clickRow (browser().categoryList, row, { 40, 10 });
    }

    void search (const juce::String& text)
    {
        // The `true` makes the field announce the change, which it does through a posted message.
        // Delivering that message here means the list is already filtered when search() returns.
        browser().searchBox.setText (text, true);
        testSupport::deliverPostedMessages();
    }

    /** Presses row `row` of a list at a point of the row (a negative x counts from the right). */
    static void clickRow (juce::ListBox& list, int row, juce::Point<int> point, int clicks = 1)
    {
        // A row scrolled out of view has no place on screen to press, so it is brought in first.
        // The position read next is relative to the list as it is scrolled now, and would be out
        // of date if taken earlier.
        list.scrollToEnsureRowIsOnscreen (row);
        const auto rowArea = list.getRowPosition (row, true);

        // In a list 500 wide, for example, x = -10 becomes 490, near the row's right end.
        if (point.x < 0)
            point.x += list.getWidth();

        // The row's own component, as the mouse finds it.
        auto* rowComponent = list.getComponentAt (rowArea.getPosition() + point);
        ASSERT_NE (rowComponent, nullptr);
        // Where no row lies under the point the lookup returns the list itself, and pressing that
        // would test nothing.
        ASSERT_NE (rowComponent, &list);
        testSupport::clickAt (*rowComponent, rowComponent->getLocalPoint (&list, rowArea.getPosition() + point), clicks);
    }

    /** The names in the preset list, in row order, joined with " | ". */
    juce::String listedNames()
    {
        juce::StringArray names;

        for (const auto index : browser().filteredIndices)
            names.add (manager().getPresetName (index));

        return names.joinIntoString (" | ");
    }

    // Gives the first listed row with this name, or -1 when the filter hides it. getSelectedRow()
    // also returns -1 for no selection, so the two results can be compared directly.
    int rowOf (const juce::String& name)
    {
        const auto& rows = browser().filteredIndices;

        for (size_t row = 0; row < rows.size(); ++row)
            if (manager().getPresetName (rows[row]) == name)
                return (int) row;

        return -1;
    }

    OrvaneEditor& editor() { return editorFixture->editor; }
    PresetBrowser& browser() { return editor().presetBrowser; }
    PresetManager& manager() { return editorFixture->processor.presetManager; }
    juce::File presetsFolder() { return manager().getPresetsFolder(); }

    // Declared before the editor fixture, so it is built first and destroyed last: the temporary
    // home has to be in place before the processor and its preset manager exist, and until they
    // are gone.
    testSupport::ScopedTemporaryHome home;
    std::unique_ptr<testSupport::EditorFixture> editorFixture = std::make_unique<testSupport::EditorFixture>();
};
} // namespace

TEST (PresetBrowser, OpensOverTheWholeEditorOnEveryPresetWithTheCurrentOneSelected)
{
    BrowserFixture f;
    EXPECT_FALSE (f.browser().isVisible());
    EXPECT_EQ (f.browser().getBounds(), juce::Rectangle<int> (0, 0, 1150, 720));

    f.open();

    // It lies above every control: a press on the header reaches the browser.
    f.editor().setVisible (true);
    // getComponentAt() finds nothing in a component that is not visible, so the editor itself had
    // to be made visible before this lookup.
    EXPECT_EQ (f.editor().getComponentAt (340, 10), &f.browser());

    // There is no "User" category here because the fresh folder holds no user presets.
    EXPECT_EQ (f.browser().categories.joinIntoString (" | "),
               "All | Default | Freeze & Hold | Pitch Effects | Glitch & Destroy | Subtle & Mix | Rhythmic | "
               "Space & Time | Stereo | Harmonizer | Ring Mod | Formant | Sequencer");
    EXPECT_EQ (f.browser().categoryList.getSelectedRow(), 0);
    EXPECT_EQ (f.browser().filteredIndices.size(), (size_t) numFactoryPresets);
    EXPECT_EQ (f.browser().statusLabel.getText(), "44 presets");
    // A fresh processor starts on preset 0, and with nothing filtered out a row number equals the
    // preset index.
    EXPECT_EQ (f.browser().presetList.getSelectedRow(), 0);
    // The panel is centred: (1150 - 760) / 2 = 195 and (720 - 520) / 2 = 100.
    EXPECT_EQ (f.browser().panel.getBounds(), juce::Rectangle<int> (195, 100, 760, 520));
}

TEST (PresetBrowser, FiltersByCategoryAndCaseInsensitiveSearch)
{
    struct Case
    {
        const char* name;
        const char* category;
        const char* search;
        const char* listed;       // names in row order; null: not checked by name
        const char* status;
    };

    const Case cases[] = {
        { "search in every category", "All", "hall", "Spectral Hall", "1 preset" },
        { "search in capitals", "All", "SHIMMER", "Shimmer Up | Shimmer Wide | Octave Shimmer", "3 presets" },
        { "blanks filter nothing", "All", "   ", nullptr, "46 presets" },
        { "one category", "Ring Mod", "", "Bell Tone | Low Growl | Metallic Swirl", "3 presets" },
        { "category and search", "Ring Mod", "gr", "Low Growl", "1 preset" },
        { "nothing matches", "Ring Mod", "x", "", "0 presets" },
        { "the user's presets", "User", "", "Morning | evening", "2 presets" },
    };

    // Two user presets on top of the 44 factory ones give the 46 expected for the blank search.
    BrowserFixture f { "Morning", "evening" };
    f.open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one browser, so each sets both the category and the search text;
        // otherwise the filter of the case before would still apply.
        f.chooseCategory (c.category);
        f.search (c.search);

        EXPECT_EQ (f.browser().selectedCategory, c.category);

        if (c.listed != nullptr)
        {
            EXPECT_EQ (f.listedNames(), c.listed);
        }

        EXPECT_EQ (f.browser().statusLabel.getText(), c.status);

        // The current preset ("evening", saved last) is selected only where it is listed.
        EXPECT_EQ (f.browser().presetList.getSelectedRow(), f.rowOf ("evening"));
    }
}

TEST (PresetBrowser, AClickLoadsAPresetAndADoubleClickLoadsItOnceAndCloses)
{
    BrowserFixture f;
    f.open();
    f.chooseCategory ("Space & Time");

    std::vector<int> loads;
    // The editor's own callback is kept and called from the new one, so a load is recorded and
    // still takes place. The checks on the manager and the header button depend on that.
    const auto load = f.browser().onLoadPreset;
    f.browser().onLoadPreset = [&] (int index)
    {
        loads.push_back (index);
        load (index);
    };

    const auto hall = f.rowOf ("Spectral Hall");
    // With a category chosen the row and the preset index can differ, and onLoadPreset is given
    // the index, so the row is translated here.
    const auto hallIndex = f.browser().filteredIndices[(size_t) hall];
    BrowserFixture::clickRow (f.browser().presetList, hall, { 40, 10 });

    EXPECT_EQ (loads, std::vector<int> { hallIndex });
    EXPECT_EQ (f.manager().currentIndex, hallIndex);
    EXPECT_EQ (f.editor().presetButton.getButtonText(), "Spectral Hall");
    EXPECT_TRUE (f.browser().isVisible());
    EXPECT_EQ (f.browser().presetList.getSelectedRow(), hall);

    // A double-click on another preset: its first press loads, its second press and the
    // double-click itself do not load again, and the browser closes.
    loads.clear();
    const auto echo = f.rowOf ("Spectral Echo");
    const auto echoIndex = f.browser().filteredIndices[(size_t) echo];
    // A double-click reaches a component as a press with click count 1 followed by one with count
    // 2, so both are sent in that order.
    BrowserFixture::clickRow (f.browser().presetList, echo, { 40, 10 }, 1);
    BrowserFixture::clickRow (f.browser().presetList, echo, { 40, 10 }, 2);

    EXPECT_EQ (loads, std::vector<int> { echoIndex });
    EXPECT_EQ (f.manager().currentIndex, echoIndex);
    EXPECT_FALSE (f.browser().isVisible());
}

TEST (PresetBrowser, DeletingAUserPresetAsksFirstAndFactoryPresetsCannotBeDeleted)
{
    BrowserFixture f { "Keep", "Gone" };
    f.open();
    f.chooseCategory ("User");
    const auto goneFile = f.presetsFolder().getChildFile ("Gone.orvpreset");
    ASSERT_TRUE (goneFile.existsAsFile());

    // The "x" zone of the current user preset: a confirmation, no load.
    std::vector<int> loads;
    // This replaces the editor's callback without calling it, so a press on a row only records an
    // index and the current preset stays as it was.
    f.browser().onLoadPreset = [&] (int index) { loads.push_back (index); };
    BrowserFixture::clickRow (f.browser().presetList, f.rowOf ("Gone"), { -10, 10 });

    auto* dialog = testSupport::currentDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Delete Preset");
    EXPECT_TRUE (loads.empty());

    ASSERT_TRUE (testSupport::pressDialogButton ("Cancel"));
    EXPECT_EQ (f.listedNames(), "Keep | Gone");
    EXPECT_TRUE (goneFile.existsAsFile());

    BrowserFixture::clickRow (f.browser().presetList, f.rowOf ("Gone"), { -10, 10 });
    ASSERT_TRUE (testSupport::pressDialogButton ("Delete"));

    EXPECT_FALSE (goneFile.exists());
    EXPECT_EQ (f.listedNames(), "Keep");
    // "Gone" was saved last and so was current. Deleting it does not move on to a neighbour: there
    // is no current preset, which shows as index -1, the neutral button text and no selected row.
    EXPECT_EQ (f.manager().currentIndex, -1);
    EXPECT_EQ (f.editor().presetButton.getButtonText(), "Presets...");
    EXPECT_EQ (f.browser().presetList.getSelectedRow(), -1);
    EXPECT_EQ (f.browser().statusLabel.getText(), "1 preset");

    // With the last user preset gone the "User" category goes too, and the browser shows every preset.
    BrowserFixture::clickRow (f.browser().presetList, f.rowOf ("Keep"), { -10, 10 });
    ASSERT_TRUE (testSupport::pressDialogButton ("Delete"));
    EXPECT_FALSE (f.browser().categories.contains ("User"));
    EXPECT_EQ (f.browser().selectedCategory, "All");
    EXPECT_EQ (f.browser().filteredIndices.size(), (size_t) numFactoryPresets);

    // The same zone of a factory preset's row loads it.
    loads.clear();
    // The list is back to "All" with no search text and only factory presets, so row 3 is preset
    // index 3.
    BrowserFixture::clickRow (f.browser().presetList, 3, { -10, 10 });
    EXPECT_EQ (testSupport::currentDialog(), nullptr);
    EXPECT_EQ (loads, std::vector<int> { 3 });
    EXPECT_EQ (f.manager().presets.size(), (size_t) numFactoryPresets);
}

TEST (PresetBrowser, EscapeAndAPressOnTheDarkenedAreaCloseIt)
{
    struct Case
    {
        const char* name;
        std::function<void (BrowserFixture&)> act;
        bool closes;
    };

    // Makes an action that focuses one component and sends Escape through the editor's window
    // peer. The peer hands the key to the focused component first and then to its parents, so each
    // case checks another starting point of that route. The action keeps a reference to the
    // component, which therefore has to outlive it.
    const auto pressEscapeIn = [] (juce::Component& focused)
    {
        return [&focused] (BrowserFixture& f)
        {
            // The window manager may hand the window the focus later on a busy machine: ask
            // again until the component has it.
            ASSERT_TRUE (testSupport::pumpUntil ([&]
            {
                if (auto* peer = f.editor().getPeer(); peer != nullptr && ! peer->isFocused())
                    peer->grabFocus();

                focused.grabKeyboardFocus();
                // The `false` leaves children out, so the wait ends only when this very component
                // has the focus.
                return focused.hasKeyboardFocus (false);
            }, 5000));
            f.editor().getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            testSupport::deliverPostedMessages();
        };
    };

    /** A press where the mouse would deliver it: to whichever component is under the point. */
    const auto pressAt = [] (juce::Point<int> point)
    {
        return [point] (BrowserFixture& f)
        {
            auto* target = f.browser().getComponentAt (point);
            ASSERT_NE (target, nullptr);
            testSupport::clickAt (*target, target->getLocalPoint (&f.browser(), point));
        };
    };

    // Declared before the table, because the table's actions refer to this editor's components.
    // Focus and a peer need the editor to be on the desktop, hence the call that follows.
    BrowserFixture f;
    ASSERT_TRUE (testSupport::showOnDesktop (f.editor()));

    // The panel covers x from 195 to 954 and y from 100 to 619. So (194, 300) is one pixel to its
    // left and closes the browser, while (200, 105) and (300, 590) lie inside and must not.
    const Case cases[] = {
        { "Escape in the search field", pressEscapeIn (f.browser().searchBox), true },
        { "Escape with the preset list focused", pressEscapeIn (f.browser().presetList), true },
        { "Escape with the category list focused", pressEscapeIn (f.browser().categoryList), true },
        { "Escape with the editor itself focused", pressEscapeIn (f.editor()), true },
        { "a press on the darkened area", pressAt ({ 40, 40 }), true },
        { "a press just outside the panel", pressAt ({ 194, 300 }), true },
        { "a press on the panel's empty corner", pressAt ({ 200, 105 }), false },
        { "a press on the hint", pressAt ({ 300, 590 }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Brings back the browser that the previous case closed; after the "empty corner" case it
        // is still open.
        f.open();
        c.act (f);
        EXPECT_EQ (f.browser().isVisible(), ! c.closes);
    }

    f.editor().removeFromDesktop();
}

TEST (PresetBrowser, SearchAndCategorySurviveClosingAndReopening)
{
    BrowserFixture f;
    f.open();
    f.chooseCategory ("Formant");
    f.search ("voice");
    ASSERT_EQ (f.listedNames(), "Deep Voice");

    // The key goes straight to the browser, so this test needs neither a desktop window nor
    // keyboard focus.
    ASSERT_TRUE (f.browser().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    f.open();

    EXPECT_EQ (f.browser().selectedCategory, "Formant");
    EXPECT_EQ (f.browser().searchBox.getText(), "voice");
    EXPECT_EQ (f.listedNames(), "Deep Voice");
}

TEST (PresetBrowser, RowsShowNameCategoryCurrentDotAndDeleteMark)
{
    BrowserFixture f { "Mine" };
    f.open();
    // "in" occurs in both "Mine" and "Init", so a user preset and a factory preset are listed
    // together for comparison.
    f.search ("in");

    const auto image = f.editorFixture->snapshot();
    // Turns a strip of a row into editor coordinates, since the snapshot is of the whole editor.
    // One pixel is left off at the top and bottom so that the row's edges are not counted.
    const auto rowArea = [&] (int row, int x, int width)
    {
        auto& list = f.browser().presetList;
        const auto area = list.getRowPosition (row, true);
        return f.editor().getLocalArea (&list, juce::Rectangle<int> (area.getX() + x, area.getY() + 1, width, area.getHeight() - 2));
    };

    const auto mine = f.rowOf ("Mine");
    const auto init = f.rowOf ("Init");
    ASSERT_GE (mine, 0);
    ASSERT_GE (init, 0);
    const auto width = f.browser().presetList.getWidth();

    // Names and categories are drawn; the current (user) preset has the dot and its "x".
    EXPECT_GT (testSupport::countDetailPixels (image, rowArea (init, 20, 100)), 10);
    EXPECT_GT (testSupport::countDetailPixels (image, rowArea (init, width - 124, 116)), 10);
    // The same strip is measured on both rows: accent pixels on "Mine" and none on "Init" show
    // that the dot marks the current preset and is not drawn on every row.
    EXPECT_GT (testSupport::countPixelsNear (image, rowArea (mine, 6, 10), paletteAccent, 40), 4);
    EXPECT_EQ (testSupport::countPixelsNear (image, rowArea (init, 6, 10), paletteAccent, 40), 0);
    EXPECT_GT (testSupport::countDetailPixels (image, rowArea (mine, width - 28, 20)), 4);
}

TEST (PresetBrowser, APresetWhoseFileWentSinceTheListWasMadeSaysSoAndChangesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (BrowserFixture&)> load;
    };

    // "Lead" is saved after "Pad" and is current, so stepping back by one also arrives at "Pad".
    const Case cases[] {
        { "a click on its row", [] (BrowserFixture& f)
          {
              f.open();
              BrowserFixture::clickRow (f.browser().presetList, f.rowOf ("Pad"), { 40, 10 });
          } },
        { "the previous-preset button", [] (BrowserFixture& f) { f.editor().prevPresetButton.triggerClick(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrowserFixture f { "Pad", "Lead" };
        // The file is removed behind the manager's back, so its list still holds a record for
        // "Pad".
        ASSERT_TRUE (f.presetsFolder().getChildFile ("Pad.orvpreset").deleteFile());
        // A known value to compare with afterwards: if the failed load touched the parameters, 0.5
        // would be unlikely to survive.
        f.editorFixture->audio.set (paramIds::dryWet, 0.5f);
        const auto current = f.manager().currentIndex;

        c.load (f);
        testSupport::pumpUntil ([] { return testSupport::currentDialog() != nullptr; }, 2000);

        auto* report = testSupport::currentDialog();
        ASSERT_NE (report, nullptr);
        EXPECT_EQ (report->getName(), "Preset Not Loaded");
        EXPECT_EQ (f.manager().currentIndex, current);
        EXPECT_EQ (f.editor().presetButton.getButtonText(), "Lead");
        EXPECT_FLOAT_EQ (testSupport::plainValue (f.editorFixture->processor, paramIds::dryWet), 0.5f);

        ASSERT_TRUE (testSupport::pressDialogButton ("OK"));
        EXPECT_EQ (testSupport::currentDialog(), nullptr);
    }
}
