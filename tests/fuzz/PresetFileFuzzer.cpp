// Writes arbitrary bytes as a user preset file, lets a preset manager scan the folder
// and loads whatever it listed: nothing may crash, and no parameter may become NaN.

#include "processor/OrvaneProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
OrvaneProcessor* liveProcessor = nullptr;

struct FuzzedHome
{
    FuzzedHome()
        : home (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("brindle-fuzz-home", {}, false))
    {
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    juce::File home;
};

OrvaneProcessor& fuzzedProcessor()
{
    // libFuzzer leaves through exit(): the processor goes first, then JUCE.
    static const bool juceRunning = [] { juce::initialiseJuce_GUI(); return true; }();
    juce::ignoreUnused (juceRunning);
    static FuzzedHome fuzzedHome;

    if (liveProcessor == nullptr)
    {
        liveProcessor = new OrvaneProcessor();
        std::atexit ([] { delete liveProcessor; juce::shutdownJuce_GUI(); });
    }

    return *liveProcessor;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzedProcessor();
    const auto folder = processor.presetManager.getPresetsFolder();
    const auto file = folder.getChildFile ("Fuzzed.orvpreset");
    file.replaceWithData (data, size);

    PresetManager manager (processor.apvts);

    for (int index = 0; index < (int) manager.presets.size(); ++index)
        if (manager.isUserPreset (index))
            manager.loadPreset (index);

    for (auto* parameter : processor.getParameters())
        if (! std::isfinite (parameter->getValue()))
            std::abort();

    file.deleteFile();
    return 0;
}
