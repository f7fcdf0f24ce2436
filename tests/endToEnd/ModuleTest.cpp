#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace testSupport;

namespace
{
/** JUCE's VST3 wrapper ends the component's state chunk with its private data: eight zero
    bytes, the block, the block's length as 8 little-endian bytes, then this text. */
constexpr const char* privateDataTrailer = "JUCEPrivateData";

/** The component's state chunk inside a state the host tool saved (JUCE's hosting format). */
juce::MemoryBlock componentChunkOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock chunk;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());

    return chunk;
}

/** `hostState` with its component chunk replaced by `chunk`. */
juce::MemoryBlock withComponentChunk (const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllChildElements();
    component->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

/** The plug-in's "dryWet" in a component chunk; NaN when the chunk holds no readable state. */
double dryWetIn (const juce::MemoryBlock& chunk)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    const auto* parameters = xml != nullptr ? xml->getChildByName ("Parameters") : nullptr;
    const auto* entry = parameters != nullptr ? parameters->getChildByAttribute ("id", paramIds::dryWet) : nullptr;
    return entry != nullptr ? entry->getDoubleAttribute ("value") : std::numeric_limits<double>::quiet_NaN();
}

/** Runs a short render through the host tool, restoring `stateIn` (if any) and saving the
    state after it; the tool's exit code. */
int renderWithState (const juce::File& stateIn, const juce::File& stateOut, const juce::StringArray& extra, juce::String& output)
{
    juce::TemporaryFile audio (".wav");
    juce::StringArray arguments { "render", builtBundle().getFullPathName(), "--out", audio.getFile().getFullPathName(),
                                  "--signal", "sine:440", "--seconds", "0.1", "--state-out", stateOut.getFullPathName() };

    if (stateIn != juce::File())
        arguments.addArray (juce::StringArray { "--state-in", stateIn.getFullPathName() });

    arguments.addArray (extra);
    return runHostTool (arguments, output);
}
} // namespace

TEST (Module, ADamagedPrivateDataTrailerInTheStateChunkNeverCrashesTheHost)
{
    // JUCE's wrapper takes the private block's length from the chunk: made too large or
    // wrapping, it reads far outside the chunk; a little off, it cut the plug-in's state
    // short. Every such chunk loads, and the plug-in's settings in it are applied.
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    juce::TemporaryFile savedFile (".bin"), damagedFile (".bin"), restoredFile (".bin");
    juce::String output;
    ASSERT_EQ (renderWithState ({}, savedFile.getFile(), { "--param", "Dry/Wet=0.6" }, output), 0) << output;

    juce::MemoryBlock saved;
    ASSERT_TRUE (savedFile.getFile().loadFileAsData (saved));
    const auto chunk = componentChunkOf (saved);
    const auto trailerBytes = std::strlen (privateDataTrailer);
    ASSERT_GT (chunk.getSize(), trailerBytes + 16);
    ASSERT_EQ (std::memcmp (static_cast<const char*> (chunk.getData()) + chunk.getSize() - trailerBytes, privateDataTrailer, trailerBytes), 0);
    ASSERT_NEAR (dryWetIn (chunk), 0.6, 1.0e-6);

    const auto lengthOffset = chunk.getSize() - trailerBytes - sizeof (uint64_t);
    uint64_t writtenLength = 0;
    std::memcpy (&writtenLength, static_cast<const char*> (chunk.getData()) + lengthOffset, sizeof (writtenLength));
    writtenLength = juce::ByteOrder::swapIfBigEndian (writtenLength);

    struct Case
    {
        const char* name;
        uint64_t length;
    };

    const Case cases[] {
        { "as written", writtenLength },
        { "zero", 0 },
        { "truncated by one", writtenLength - 1 },
        { "extended by sixteen", writtenLength + 16 },
        { "the whole chunk", (uint64_t) chunk.getSize() },
        { "a gigabyte", (uint64_t) 1 << 30 },
        { "just under 2 GiB", 0x7fffffffu },
        { "wrapping by just under 2 GiB", std::numeric_limits<uint64_t>::max() - 0x7ffffffeu },
        { "sending the block to the middle of the address space", ((uint64_t) 1 << 63) + lengthOffset },
        { "2^63", (uint64_t) 1 << 63 },
        { "wrapping to just before the chunk", std::numeric_limits<uint64_t>::max() - 7 },
        { "wrapping far", std::numeric_limits<uint64_t>::max() - (uint64_t) chunk.getSize() + 40 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto damaged = chunk;
        const auto length = juce::ByteOrder::swapIfBigEndian (c.length);
        std::memcpy (static_cast<char*> (damaged.getData()) + lengthOffset, &length, sizeof (length));
        const auto state = withComponentChunk (saved, damaged);
        ASSERT_TRUE (damagedFile.getFile().replaceWithData (state.getData(), state.getSize()));
        ASSERT_TRUE (restoredFile.getFile().deleteFile());

        const auto exitCode = renderWithState (damagedFile.getFile(), restoredFile.getFile(), {}, output);
        EXPECT_EQ (exitCode, 0) << output;

        if (exitCode != 0)
            continue;

        juce::MemoryBlock restored;
        ASSERT_TRUE (restoredFile.getFile().loadFileAsData (restored));
        EXPECT_NEAR (dryWetIn (componentChunkOf (restored)), 0.6, 1.0e-6);
    }

    // A chunk that is nothing but a trailer, and one ending in bytes that are not UTF-8.
    juce::MemoryOutputStream trailerOnly;
    trailerOnly.writeInt64 (0);
    trailerOnly.writeInt64 ((juce::int64) 1 << 40);
    trailerOnly.write (privateDataTrailer, trailerBytes);
    auto notUtf8 = chunk;
    notUtf8.append ("\xf0\xf0\xf0", 3);

    for (const auto& odd : { trailerOnly.getMemoryBlock(), notUtf8 })
    {
        const auto state = withComponentChunk (saved, odd);
        ASSERT_TRUE (damagedFile.getFile().replaceWithData (state.getData(), state.getSize()));
        EXPECT_EQ (renderWithState (damagedFile.getFile(), restoredFile.getFile(), {}, output), 0) << output;
    }
}

TEST (Module, LoadsWhereLibcurlIsMissing)
{
    // libcurl serves only the update check: the module loads, and its parameters and latency
    // are there, in a host that cannot find the library.
   #ifndef BRINDLE_HIDE_LIBCURL_AUDIT
    GTEST_SKIP() << "the library that hides libcurl is not built";
   #else
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    const auto withLibcurlHidden = [] (const juce::StringArray& command, juce::String& output)
    {
        juce::StringArray arguments { "/usr/bin/env", juce::String ("LD_AUDIT=") + BRINDLE_HIDE_LIBCURL_AUDIT };
        arguments.addArray (command);
        return runProcess (arguments, output);
    };

    // The library is hidden indeed: the loader cannot find it by its soname.
    juce::String output;
    ASSERT_EQ (withLibcurlHidden ({ "/usr/bin/env", "LD_PRELOAD=libcurl.so.4", "true" }, output), 0) << output;
    ASSERT_TRUE (output.contains ("cannot be preloaded")) << output;

    ASSERT_EQ (withLibcurlHidden ({ BRINDLE_HOST_TOOL_PATH, "info", builtBundle().getFullPathName() }, output), 0) << output;
    EXPECT_TRUE (output.contains ("name: Brindle")) << output;
    EXPECT_TRUE (output.contains ("automatable-parameters: 124")) << output;
   #endif
}
