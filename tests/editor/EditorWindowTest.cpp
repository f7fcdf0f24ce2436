#include "EditorTestSupport.h"

#include "editor/ThemePalette.h"
#include "engine/ParameterIds.h"
#include "processor/OrvaneProcessor.h"

#include <map>

namespace
{
const juce::File hostTool { BRINDLE_HOST_TOOL_PATH };
const juce::File bundle { BRINDLE_VST3_PATH };
} // namespace

// The built module in the offline host: its VST3 view opened in a real window under the
// window manager, the screen read back from the X server.
TEST (EditorWindow, HostOpensTheEditorInARealWindowAndItShowsTheShell)
{
    if (! hostTool.existsAsFile())
        GTEST_SKIP() << "the host tool is not built";

    const auto shot = juce::File::createTempFile (".png");
    juce::ChildProcess host;
    // The tool takes its picture once the window and what it shows have settled.
    ASSERT_TRUE (host.start (juce::StringArray { hostTool.getFullPathName(), "editor", bundle.getFullPathName(),
                                                 "--out", shot.getFullPathName() }));

    const auto output = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (60000));
    ASSERT_EQ (host.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("editor: 1150 x 720")) << output;
    // The module logs its assertions: the view the host creates on its own thread (under the
    // message manager's lock) must not trip any.
    EXPECT_FALSE (output.contains ("JUCE Assertion failure")) << output;

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    shot.deleteFile();
    ASSERT_TRUE (image.isValid());

    testSupport::expectOpenedEditorLooksRight (image);
}

// A project saved at 150 % reopens its editor at 150 % in the host's window, and the
// help overlay is hidden until asked for.
TEST (EditorWindow, HostWindowReopensAtTheSavedZoom)
{
    if (! hostTool.existsAsFile())
        GTEST_SKIP() << "the host tool is not built";

    OrvaneProcessor saved;
    saved.editorScale.store (1.5f);
    juce::MemoryBlock pluginState;
    saved.getStateInformation (pluginState);

    // In the form JUCE's VST3 hosting stores a plug-in's state: the component's state, base64.
    juce::XmlElement hostForm ("VST3PluginState");
    hostForm.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (hostForm, state);

    const auto stateFile = juce::File::createTempFile (".state");
    ASSERT_TRUE (stateFile.replaceWithData (state.getData(), state.getSize()));
    const auto shot = juce::File::createTempFile (".png");

    juce::ChildProcess host;
    ASSERT_TRUE (host.start (juce::StringArray { hostTool.getFullPathName(), "editor", bundle.getFullPathName(),
                                                 "--out", shot.getFullPathName(),
                                                 "--state-in", stateFile.getFullPathName() }));

    const auto output = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (60000));
    stateFile.deleteFile();
    ASSERT_EQ (host.getExitCode(), 0u) << output;

    // The plug-in's view asks the host for 1.5 times its canvas of 1150 x 720.
    EXPECT_TRUE (output.contains ("editor: 1725 x 1080")) << output;
    EXPECT_TRUE (output.contains ("on screen: 1725 x 1080")) << output;

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    shot.deleteFile();
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 1725);

    // The canvas drawn at 1.5 times: flat areas where the canvas has them, the title and the
    // section's title drawn larger, the corner grip in the window's corner.
    const auto at = [&] (int x, int y) { return image.getPixelAt (x * 3 / 2, y * 3 / 2); };
    EXPECT_TRUE (testSupport::colourNear (at (250, 20), juce::Colour (0xFF080814), 3));
    EXPECT_TRUE (testSupport::colourNear (at (15, 570), palettePanel, 3));
    EXPECT_TRUE (testSupport::colourNear (at (20, 705), juce::Colour (0xFF0A0A16), 3));
    EXPECT_GE (testSupport::countDetailPixels (image, { 18, 3, 225, 42 }), 270);
    EXPECT_GE (testSupport::countDetailPixels (image, { 42, 519, 300, 27 }), 120);
    EXPECT_GE (testSupport::countDetailPixels (image, { 1701, 1056, 24, 24 }, 16), 6);
}

// RND clicked and Ctrl+Z typed into the plug-in's own window inside a host, as a user does
// it, six times over: after each RND every value the host reads is one its parameter can
// hold (the host was told what each parameter took, not what it was handed), and after each
// undo the host reads every parameter back at the value the undo restored.
TEST (EditorWindow, HostReadsBackExactlyWhatRandomizeAndUndoLeave)
{
    if (! hostTool.existsAsFile())
        GTEST_SKIP() << "the host tool is not built";

    constexpr int tries = 6;
    testSupport::EditorFixture f;
    const auto randomize = f.editor.randomizeButton.getBounds().getCentre();
    std::map<juce::String, juce::RangedAudioParameter*> byName;

    for (auto* parameter : f.processor.getParameters())
        byName[parameter->getName (256)] = dynamic_cast<juce::RangedAudioParameter*> (parameter);

    const auto shot = juce::File::createTempFile (".png");
    juce::StringArray arguments { hostTool.getFullPathName(), "editor", bundle.getFullPathName(),
                                  "--out", shot.getFullPathName(), "--seconds", "1" };

    for (int round = 0; round < tries; ++round)
        arguments.addArray ({ "--click", juce::String (randomize.x) + "," + juce::String (randomize.y), "--await-change",
                              "--dump", "randomized", "--key", "ctrl+z", "--await-change", "--dump", "undone" });

    juce::ChildProcess host;
    ASSERT_TRUE (host.start (arguments));
    const auto output = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (60000));
    shot.deleteFile();
    ASSERT_EQ (host.getExitCode(), 0u) << output;
    ASSERT_FALSE (output.contains ("no change")) << output;

    std::string notHoldable, notRestored;
    int randomizedRead = 0, undoneRead = 0;

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");

        if (fields.size() != 4 || (fields[0] != "randomized" && fields[0] != "undone"))
            continue;

        // JUCE's wrapper adds a bypass and MIDI controller parameters of its own: not ours.
        const auto found = byName.find (fields[2]);

        if (found == byName.end())
            continue;

        const auto value = fields[3].getFloatValue();
        const auto held = found->second->convertTo0to1 (found->second->convertFrom0to1 (value));
        const auto restored = found->second->getDefaultValue();

        if (fields[0] == "randomized")
        {
            ++randomizedRead;
            notHoldable += value == held ? "" : (fields[2] + " " + fields[3] + "; ").toStdString();
        }
        else
        {
            ++undoneRead;
            notRestored += value == restored ? "" : (fields[2] + " " + fields[3] + "; ").toStdString();
        }
    }

    EXPECT_EQ (randomizedRead, tries * paramIds::numParameters);
    EXPECT_EQ (undoneRead, tries * paramIds::numParameters);
    EXPECT_EQ (notHoldable, "");
    EXPECT_EQ (notRestored, "");
}
