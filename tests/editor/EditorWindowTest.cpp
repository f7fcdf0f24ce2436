#include "EditorTestSupport.h"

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
    ASSERT_TRUE (host.start (juce::StringArray { hostTool.getFullPathName(), "editor", bundle.getFullPathName(),
                                                 "--out", shot.getFullPathName(), "--seconds", "1.5" }));

    const auto output = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (60000));
    ASSERT_EQ (host.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("editor: 1150 x 720")) << output;

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    shot.deleteFile();
    ASSERT_TRUE (image.isValid());

    testSupport::expectOpenedEditorLooksRight (image);
}
