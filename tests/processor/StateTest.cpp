/*
 * Checks how an OrvaneProcessor saves its parameters and editor zoom into a binary block and
 * restores them, from plain round trips to damaged, deeply nested and oversized documents. The
 * usual path is to scatter parameters with a fixed seed, save or hand-build a blob, load it into
 * another processor, and compare maps of plain values. A blob is a four-byte magic number, a
 * four-byte text length, the XML text and a closing zero, so the text starts at offset 8 and is
 * nine bytes shorter than the block. Refused loads must leave parameters, zoom and undo history as
 * they were.
 */
#include "TestSupport.h"

#include "engine/ParameterIds.h"
#include "engine/ParameterStateAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

using namespace testSupport;

namespace
{
using Values = std::map<juce::String, float>;

/** Every parameter's plain value by identifier. */
Values parameterValues (OrvaneProcessor& processor)
{
    Values values;

    // Values are stored in plain units, not 0 to 1, so they can be compared with the numbers
    // written in the XML. A parameter that is not a RangedAudioParameter is left out of the map.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->paramID] = ranged->convertFrom0to1 (ranged->getValue());

    return values;
}

/** Sets every parameter to a seeded random value, so that no value is its default by chance. */
void scatterParameters (OrvaneProcessor& processor, int seed)
{
    // The same seed gives the same sequence, so a failing run can be repeated exactly.
    juce::Random random (seed);

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

// Equal sizes plus a lookup of each expected id mean that both maps hold the same ids. A failed
// ASSERT_EQ leaves only this helper, so the calling test goes on. EXPECT_FLOAT_EQ tolerates a few
// rounding steps, which the trip through normalised values and text may cost.
void expectSameValues (const Values& actual, const Values& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (actual.at (id), value) << id;
}

juce::MemoryBlock saveState (OrvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (OrvaneProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** JUCE's binary XML layout around arbitrary text bytes: magic number, length, text, zero. */
juce::MemoryBlock binaryOfRawText (const void* text, size_t numBytes)
{
    juce::MemoryOutputStream out;
    // The length counts the text alone, not the header or the closing zero: 15 bytes of text make
    // a block of 4 + 4 + 15 + 1 = 24 bytes. The integers are written in little-endian order.
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (numBytes));
    out.write (text, numBytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock binaryOfRawText (const juce::String& text)
{
    // getNumBytesAsUTF8 leaves out the string's terminator, so the zero written by the other
    // overload is the only one.
    return binaryOfRawText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** Overwrites the text length of a binary XML blob. */
void writeLengthField (uint8_t* blob, uint32_t length)
{
    // The blob must hold at least eight bytes. Only bytes 4 to 7 change, so the magic number stays
    // valid and the length may now disagree with the text. Copying with memcpy avoids writing
    // through a pointer that may be misaligned.
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    std::memcpy (blob + 4, &littleEndian, sizeof (littleEndian));
}

/** Puts one change into the undo history, as the editor's controls do. */
void makeUndoHistory (OrvaneProcessor& processor)
{
    // The edit changes tiltAmount, so callers that compare values before and after a load must
    // read them after this call.
    processor.undoManager.beginNewTransaction ("Edit");
    editParameter (processor.apvts, paramIds::tiltAmount, 0.37f);
    ASSERT_TRUE (processor.undoManager.canUndo());
}
} // namespace

TEST (State, SavedRightAfterConstructionLoadsIntoASecondProcessor)
{
    OrvaneProcessor original;
    const auto state = saveState (original);

    OrvaneProcessor second;
    // The second processor starts away from the defaults, both in its parameters and its zoom;
    // otherwise a load that did nothing would pass.
    scatterParameters (second, 3);
    second.editorScale.store (2.0f);
    loadState (second, state);

    expectSameValues (parameterValues (second), parameterValues (original));
    EXPECT_EQ (second.editorScale.load(), 1.0f);
}

TEST (State, RoundTripCarriesEveryParameterAndTheZoom)
{
    OrvaneProcessor original;
    scatterParameters (original, 42);
    original.editorScale.store (1.25f);
    // Read before saving, so a save that altered the parameters would show up as a difference.
    const auto expected = parameterValues (original);

    OrvaneProcessor second;
    loadState (second, saveState (original));

    expectSameValues (parameterValues (second), expected);
    EXPECT_EQ (second.editorScale.load(), 1.25f);

    // What is loaded saves again the same way.
    OrvaneProcessor third;
    loadState (third, saveState (second));
    expectSameValues (parameterValues (third), expected);
}

// Pins down the layout itself: a root with the zoom as an attribute and one child holding an entry
// per parameter. Round trips alone would still pass if saving and loading changed together.
TEST (State, SavedStateIsTheWrappedParameterTree)
{
    OrvaneProcessor processor;
    processor.editorScale.store (1.5f);
    const auto state = saveState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "BrindleState");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("editorScale"), 1.5);
    ASSERT_EQ (xml->getNumChildElements(), 1);

    const auto* parameters = xml->getFirstChildElement();
    EXPECT_EQ (parameters->getTagName(), "Parameters");
    EXPECT_EQ (parameters->getNumChildElements(), paramIds::numParameters);
    EXPECT_NE (parameters->getChildByAttribute ("id", paramIds::outputGain), nullptr);
}

TEST (State, OlderBareParameterTreeIsAccepted)
{
    OrvaneProcessor original;
    scatterParameters (original, 7);
    const auto expected = parameterValues (original);
    // The tree from copyState has "Parameters" as its root, so this blob has no wrapper and no
    // place for a zoom. That is why the second processor must keep its own 1.75.
    const auto bare = binaryOf (*original.apvts.copyState().createXml());

    OrvaneProcessor second;
    second.editorScale.store (1.75f);
    loadState (second, bare);

    expectSameValues (parameterValues (second), expected);
    EXPECT_EQ (second.editorScale.load(), 1.75f);
}

TEST (State, WrapperWithoutParametersChangesOnlyTheZoom)
{
    struct Case
    {
        const char* name;
        const char* xml;
        float expectedScale;
    };

    // A wrapper always sets the zoom, even without the attribute, which gives 1.0. Text that is no
    // number reads as 0, while NaN and infinity fall back to 1.0. 1e300 is finite as a double but
    // beyond the float range of about 3.4e38, so it falls back too. The entry under "Other" must
    // not reach dryWet.
    const Case cases[] {
        { "zoom 1.5", "<BrindleState editorScale=\"1.5\"/>", 1.5f },
        { "no zoom attribute", "<BrindleState/>", 1.0f },
        { "zoom that is not a number", "<BrindleState editorScale=\"wide\"/>", 0.0f },
        { "zoom NaN", "<BrindleState editorScale=\"nan\"/>", 1.0f },
        { "zoom infinite", "<BrindleState editorScale=\"1e999\"/>", 1.0f },
        { "zoom beyond float", "<BrindleState editorScale=\"1e300\"/>", 1.0f },
        { "foreign child only", "<BrindleState editorScale=\"0.8\"><Other id=\"dryWet\" value=\"0\"/></BrindleState>", 0.8f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaneProcessor processor;
        scatterParameters (processor, 11);
        const auto before = parameterValues (processor);
        // 1.3 is not the expected zoom of any case, so a load that left the zoom alone would fail.
        processor.editorScale.store (1.3f);

        loadState (processor, binaryOf (*juce::parseXML (c.xml)));

        EXPECT_EQ (processor.editorScale.load(), c.expectedScale);
        expectSameValues (parameterValues (processor), before);
    }
}

TEST (State, TagsMatchWhateverTheLetterCase)
{
    OrvaneProcessor original;
    scatterParameters (original, 5);
    const auto expected = parameterValues (original);
    const auto parametersXml = original.apvts.copyState().createXml();

    struct Case
    {
        const char* name;
        const char* rootTag;
        const char* childTag;
    };

    // A null rootTag means the child itself becomes the document's root, as in the bare form.
    const Case cases[] {
        { "lower-case wrapper", "brindlestate", "Parameters" },
        { "upper-case wrapper and child", "BRINDLESTATE", "PARAMETERS" },
        { "lower-case bare tree", nullptr, "parameters" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case needs its own copy, because the tag is renamed and the element then becomes
        // part of a document that owns it.
        auto child = std::make_unique<juce::XmlElement> (*parametersXml);
        child->setTagName (c.childTag);
        std::unique_ptr<juce::XmlElement> root;

        if (c.rootTag != nullptr)
        {
            root = std::make_unique<juce::XmlElement> (c.rootTag);
            root->setAttribute ("editorScale", 1.5);
            // addChildElement takes ownership of the pointer, hence the release.
            root->addChildElement (child.release());
        }
        else
        {
            root = std::move (child);
        }

        OrvaneProcessor processor;
        AssertionRecorder assertions;
        loadState (processor, binaryOf (*root));

        expectSameValues (parameterValues (processor), expected);
        // The bare tree carries no zoom, so a new processor stays at its initial 1.0.
        EXPECT_EQ (processor.editorScale.load(), c.rootTag != nullptr ? 1.5f : 1.0f);
        EXPECT_TRUE (assertions.failures.isEmpty()) << assertions.failures.joinIntoString ("\n");

        // The tree keeps its proper type, so it saves as "Parameters" again.
        EXPECT_EQ (processor.apvts.state.getType().toString(), "Parameters");
    }
}

// Each blob fails at a different stage: the header, the text encoding, the XML syntax or the
// root's name. All of them must end the same way, with parameters, zoom and undo history untouched
// and no assertion raised.
TEST (State, UnreadableOrForeignBlobsChangeNothing)
{
    OrvaneProcessor reference;
    scatterParameters (reference, 9);
    const auto validState = saveState (reference);
    const auto validText = juce::String::fromUTF8 (static_cast<const char*> (validState.getData()) + 8,
                                                   static_cast<int> (validState.getSize()) - 9);

    juce::MemoryBlock randomBytes (512);
    juce::Random random (77);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());

    // A braced list of characters has no terminator, so sizeof gives exactly the 16 bytes listed.
    // The last one opens a two-byte UTF-8 sequence whose second byte is absent.
    const char invalidUtf8[] { '<', 'B', 'r', 'i', 'n', 'd', 'l', 'e', 'S', 't', 'a', 't', 'e', '/', '>', '\xc3' };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    // The six-byte case ends inside the eight-byte header. The halved text gets a length field
    // matching what is left, so only its XML is broken, not its header.
    const Case cases[] {
        { "empty", {} },
        { "shorter than the header", juce::MemoryBlock (validState.getData(), 6) },
        { "random bytes", randomBytes },
        { "header and random text", binaryOfRawText (randomBytes.getData(), randomBytes.getSize()) },
        { "another root", binaryOf (*juce::parseXML ("<ForeignPlugin gain=\"1\"><PARAM id=\"dryWet\" value=\"0\"/></ForeignPlugin>")) },
        { "text ending in half a character", binaryOfRawText (invalidUtf8, sizeof (invalidUtf8)) },
        { "not XML", binaryOfRawText ("just some words") },
        { "cut off halfway", binaryOfRawText (validText.substring (0, validText.length() / 2)) },
        { "zero length field", binaryOfRawText ("") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaneProcessor processor;
        scatterParameters (processor, 13);
        processor.editorScale.store (1.4f);
        makeUndoHistory (processor);
        // Read after makeUndoHistory, which has just moved tiltAmount to 0.37.
        const auto before = parameterValues (processor);

        AssertionRecorder assertions;
        // The empty case is passed as a null pointer with size 0, so loading must cope with that
        // pair.
        processor.setStateInformation (c.blob.getSize() > 0 ? c.blob.getData() : nullptr, static_cast<int> (c.blob.getSize()));

        expectSameValues (parameterValues (processor), before);
        EXPECT_EQ (processor.editorScale.load(), 1.4f);
        // Only a load that succeeds may clear the history; a refused one must leave the user's
        // last edit undoable.
        EXPECT_TRUE (processor.undoManager.canUndo());
        EXPECT_TRUE (assertions.failures.isEmpty()) << assertions.failures.joinIntoString ("\n");
    }
}

TEST (State, LoadingClearsTheUndoHistory)
{
    OrvaneProcessor original;
    scatterParameters (original, 21);
    const auto state = saveState (original);

    OrvaneProcessor processor;
    makeUndoHistory (processor);
    loadState (processor, state);

    EXPECT_FALSE (processor.undoManager.canUndo());
    // With the history cleared, undo has nothing to revert. If the old edit had survived, this
    // call could put a value from before the load over the restored ones.
    processor.undo();
    expectSameValues (parameterValues (processor), parameterValues (original));
}

// Two rules are checked: a stored value that is not a finite float gives the parameter's default,
// and a finite one outside the range is clamped to the nearer end.
TEST (State, NonFiniteOrOutOfRangeValuesAreRepaired)
{
    struct Case
    {
        const char* id;
        const char* storedValue;
        bool takesDefault;
        float expected;   // when it does not take the default
    };

    // 1e999 overflows a double to infinity, and 1e300 overflows only when narrowed to float; both
    // take the default, as do words and empty text. Of the finite values, 0.25 is kept, 7.5 for
    // reverbMix becomes 1, -1000 for compressThreshold becomes -60 and 9 for fftSize becomes 2.
    // The 0.0 in the rows that take the default is a filler that is not compared.
    const Case cases[] {
        { paramIds::dryWet, "nan", true, 0.0f },
        { paramIds::outputGain, "inf", true, 0.0f },
        { paramIds::shiftSemitones, "-inf", true, 0.0f },
        { paramIds::ringModFreq, "1e999", true, 0.0f },
        { paramIds::tiltAmount, "1e300", true, 0.0f },
        { paramIds::gateThreshold, "loud", true, 0.0f },
        { paramIds::blurDecay, "", true, 0.0f },
        { paramIds::delayTime, "0.25", false, 0.25f },
        { paramIds::reverbMix, "7.5", false, 1.0f },
        { paramIds::compressThreshold, "-1000", false, -60.0f },
        { paramIds::fftSize, "9", false, 2.0f },
        { paramIds::freezeEnable, "-3", false, 0.0f },
    };

    // A bare tree with just the twelve entries above, so this also loads a state that lacks
    // entries for other parameters.
    juce::XmlElement parameters ("Parameters");

    for (const auto& c : cases)
    {
        auto* child = parameters.createNewChildElement ("PARAM");
        child->setAttribute ("id", c.id);
        child->setAttribute ("value", c.storedValue);
    }

    // A text element inside the tree has no place in a parameter tree: it is dropped.
    parameters.addTextElement ("stray text");

    OrvaneProcessor processor;
    AssertionRecorder assertions;
    loadState (processor, binaryOf (parameters));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // This is the plain value held by the parameter tree state, so clamping has to be visible
        // here and not only in the normalised parameter.
        const auto value = processor.apvts.getRawParameterValue (c.id)->load();
        EXPECT_TRUE (std::isfinite (value));
        EXPECT_FLOAT_EQ (value, c.takesDefault ? defaultPlainValue (processor, c.id) : c.expected);
    }

    EXPECT_TRUE (assertions.failures.isEmpty()) << assertions.failures.joinIntoString ("\n");

    // The repaired values are what the tree saves next time.
    const auto saved = saveState (processor);
    const auto resaved = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (resaved, nullptr);
    const auto* dryWet = resaved->getFirstChildElement()->getChildByAttribute ("id", paramIds::dryWet);
    ASSERT_NE (dryWet, nullptr);
    // The fallback is NaN, so an entry that has lost its value attribute fails as well.
    EXPECT_TRUE (std::isfinite (dryWet->getDoubleAttribute ("value", std::nan (""))));
}

// Feeds 3000 damaged blobs to one processor, 600 of each kind. A blob may load or be refused;
// either way, each parameter must stay finite and inside its range.
TEST (State, MalformedBlobsNeverBreakTheProcessor)
{
    OrvaneProcessor source;
    scatterParameters (source, 99);
    const auto valid = saveState (source);
    const auto* validBytes = static_cast<const uint8_t*> (valid.getData());
    const auto validSize = static_cast<int> (valid.getSize());
    const char xmlAlphabet[] = "<>/=\"' PARAMidvalueParametersBrindleState0123456789.-+eEinfa&;#x\n";

    // One processor takes all the blobs, so harm done by one of them can still surface at a later
    // one. The fixed seed makes the iteration number in a failure message enough to find the blob
    // again.
    OrvaneProcessor processor;
    juce::Random random (20240601);
    AssertionRecorder assertions;

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        juce::MemoryBlock blob (validBytes, static_cast<size_t> (validSize));
        auto* bytes = static_cast<uint8_t*> (blob.getData());

        switch (iteration % 5)
        {
            case 0:   // flipped bytes anywhere, header included
                // Each step XORs a byte with 1 to 255, never 0, so it always changes that byte.
                // Between one and eight steps are made, and two may hit the same byte.
                for (int flips = 1 + random.nextInt (8); flips > 0; --flips)
                    bytes[random.nextInt (validSize)] ^= static_cast<uint8_t> (1 + random.nextInt (255));
                break;

            case 1:   // cut short
                // The new size runs from 0 to validSize - 1, so the block may end inside the
                // header or be empty. Resizing can move the block, so bytes must not be used after
                // this.
                blob.setSize (static_cast<size_t> (random.nextInt (validSize)));
                break;

            case 2:   // a lying length field
                // Any 32-bit pattern can come up, including lengths far beyond the block and ones
                // that are negative when read as signed.
                writeLengthField (bytes, static_cast<uint32_t> (random.nextInt()));
                break;

            case 3:   // XML-looking noise spliced into the text
                for (int splices = 1 + random.nextInt (6); splices > 0; --splices)
                {
                    // The position runs from 8 to validSize - 2, which is the text without the
                    // header or the closing zero.
                    const auto at = 8 + random.nextInt (validSize - 9);
                    // Limits the splice to the end of the text. At the last text byte, validSize -
                    // 2, the limit is 1, so the closing zero is never overwritten.
                    const auto length = std::min (1 + random.nextInt (12), validSize - 1 - at);

                    // The index stays below sizeof - 1, which keeps the array's own terminator out
                    // of the noise.
                    for (int index = 0; index < length; ++index)
                        bytes[at + index] = static_cast<uint8_t> (xmlAlphabet[random.nextInt (static_cast<int> (sizeof (xmlAlphabet)) - 1)]);
                }
                break;

            default:  // random bytes behind a valid header
                // Gives 9 to 308 bytes, so there is always room for the header and one more byte,
                // and the size - 9 below cannot wrap around.
                blob.setSize (static_cast<size_t> (9 + random.nextInt (300)));
                // The resize may have moved the data, so the pointer is fetched again before
                // writing.
                bytes = static_cast<uint8_t*> (blob.getData());
                random.fillBitsRandomly (bytes + 8, blob.getSize() - 8);
                // The magic number comes from the valid blob and the length matches the new size,
                // so the header passes and the random text itself is put to the test. The fill
                // above also covers the final byte, which need not be zero here.
                std::memcpy (bytes, validBytes, 4);
                writeLengthField (bytes, static_cast<uint32_t> (blob.getSize() - 9));
                break;
        }

        processor.setStateInformation (blob.getSize() > 0 ? blob.getData() : nullptr, static_cast<int> (blob.getSize()));

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto value = ranged->convertFrom0to1 (ranged->getValue());
            const auto& range = ranged->getNormalisableRange();
            ASSERT_TRUE (std::isfinite (value)) << ranged->paramID << " after blob " << iteration;
            ASSERT_GE (value, range.start) << ranged->paramID << " after blob " << iteration;
            ASSERT_LE (value, range.end) << ranged->paramID << " after blob " << iteration;
        }
    }

    // Only JUCE's own XML parser may complain (about malformed names, in debug builds).
    for (const auto& failure : assertions.failures)
        EXPECT_TRUE (failure.contains ("juce_Xml")) << failure;

    // The processor still saves and loads normally.
    loadState (processor, valid);
    expectSameValues (parameterValues (processor), parameterValues (source));
}

TEST (State, DeeplyNestedDocumentsAreRefusedAtOnceOnASmallStack)
{
    // JUCE's XML reader recurses once per level: a few thousand levels overflow a 1 MiB
    // stack, which is all some hosts give the thread that restores a state.
    constexpr size_t hostThreadStackBytes = 1 << 20;
    // A limit on CPU time, widened by sanitizerSlowdown.
    constexpr double quickMs = 250.0 * sanitizerSlowdown;

    const auto nested = [] (int levels)
    {
        juce::String open, close;
        // An opening tag takes three bytes and a closing one four, so four per level covers either
        // string and saves growing it step by step. Two levels give "<x><x></x></x>".
        open.preallocateBytes ((size_t) levels * 4);
        close.preallocateBytes ((size_t) levels * 4);

        for (int level = 0; level < levels; ++level)
        {
            open << "<x>";
            close << "</x>";
        }

        return open + close;
    };

    const auto repeated = [] (const char* text, int times)
    {
        juce::String result;

        for (int count = 0; count < times; ++count)
            result << text;

        return result;
    };

    OrvaneProcessor reference;
    scatterParameters (reference, 31);
    const auto referenceValues = parameterValues (reference);
    const auto valid = saveState (reference);
    const auto wrapped = juce::String::fromUTF8 (static_cast<const char*> (valid.getData()) + 8, static_cast<int> (valid.getSize()) - 9);
    const auto bare = reference.apvts.copyState().createXml()->toString (juce::XmlElement::TextFormat().singleLine());
    // The inserts rely on this exact tag. If it were written differently, replace would change
    // nothing and the cases expected to load would pass without testing anything.
    ASSERT_TRUE (wrapped.contains ("<Parameters>"));

    const auto insideParameters = [] (const juce::String& document, const juce::String& insert)
    {
        return document.replace ("<Parameters>", "<Parameters>" + insert);
    };

    struct Case
    {
        const char* name;
        juce::String document;
        bool loads;
    };

    // Depth decides, not the number of tags. Sixty-four levels are already refused, while 3000
    // siblings load because they sit at one level. Tags inside comments, CDATA sections and quoted
    // attribute values are text and must not count as levels. Unclosed tags count as depth just as
    // closed ones do.
    const Case cases[] {
        { "thirty thousand levels inside the wrapped tree", insideParameters (wrapped, nested (30000)), false },
        { "a bare tree thirty thousand levels deep", insideParameters (bare, nested (30000)), false },
        { "four thousand levels opened and never closed", insideParameters (wrapped, repeated ("<x>", 4000)), false },
        { "sixty-four levels", insideParameters (wrapped, nested (64)), false },
        { "thirty thousand tags inside a comment", insideParameters (wrapped, "<!--" + nested (30000) + "-->"), true },
        { "thirty thousand tags inside a CDATA section", insideParameters (wrapped, "<![CDATA[" + nested (30000) + "]]>"), true },
        { "tag marks inside quoted attribute values", wrapped.replace ("<Parameters>", "<Parameters note=\"a/> b > <c>\" other='</x>'>"), true },
        { "three thousand self-closing siblings", insideParameters (wrapped, repeated ("<x/>", 3000)), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaneProcessor processor;
        scatterParameters (processor, 5);
        processor.editorScale.store (1.4f);
        makeUndoHistory (processor);
        const auto before = parameterValues (processor);
        // The document is wrapped as raw text and never parsed here, because parsing thirty
        // thousand levels would recurse just as deeply on the test's own thread.
        const auto blob = binaryOfRawText (c.document);

        double elapsedMs = 0;
        // Only the load runs on the small stack. The lambda writes to locals by reference, so the
        // checks below rely on the thread having finished when this call returns.
        runOnThreadWithStack (hostThreadStackBytes, [&]
        {
            // Both readings are taken inside the lambda, so they measure the thread that does the
            // load.
            const auto started = threadCpuMilliseconds();
            loadState (processor, blob);
            elapsedMs = threadCpuMilliseconds() - started;
        });

        EXPECT_LT (elapsedMs, quickMs);
        expectSameValues (parameterValues (processor), c.loads ? referenceValues : before);
        // The undo history doubles as a sign of which path was taken: a completed load clears it
        // and a refusal keeps it.
        EXPECT_EQ (processor.undoManager.canUndo(), ! c.loads);

        if (! c.loads)
        {
            EXPECT_EQ (processor.editorScale.load(), 1.4f);
        }
    }
}

TEST (State, HostRestoredStateRendersIdentically)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the plug-in bundle is not built";

    // Each temporary file is deleted when its object goes out of scope, so the state file lasts
    // until all three renders are done.
    juce::TemporaryFile stateFile (".bin"), savedRender (".wav"), restoredRender (".wav"), defaultRender (".wav");

    const auto render = [&] (const juce::File& out, const juce::StringArray& extra)
    {
        juce::StringArray arguments { "render", builtBundle().getFullPathName(), "--out", out.getFullPathName(),
                                      "--signal", "demo", "--seconds", "1.5", "--random-blocks", "5" };
        arguments.addArray (extra);
        juce::String output;
        EXPECT_EQ (runHostTool (arguments, output), 0) << output;
    };

    const auto read = [] (const juce::File& file)
    {
        Buffer buffer;
        double sampleRate = 0.0;
        readWav (file, buffer, sampleRate);
        return buffer;
    };

    // The order matters: this render sets the parameters and writes the state file, and the next
    // one gets its settings from that file alone. The third uses neither and serves as a contrast.
    render (savedRender.getFile(), { "--param", "Ring Mod Enable=1", "--param", "Ring Mod Freq=330",
                                     "--param", "Output Gain=-4.5", "--param", "FFT Size=1024",
                                     "--param", "Dry/Wet=0.6", "--param", "Delay Enable=1",
                                     "--state-out", stateFile.getFile().getFullPathName() });
    render (restoredRender.getFile(), { "--state-in", stateFile.getFile().getFullPathName() });
    render (defaultRender.getFile(), {});

    const auto saved = read (savedRender.getFile());
    const auto restored = read (restoredRender.getFile());
    const auto plain = read (defaultRender.getFile());

    ASSERT_EQ (saved.getNumChannels(), 2);
    // 1.5 seconds giving 72000 samples means the render runs at 48000 samples per second.
    ASSERT_EQ (saved.getNumSamples(), 72000);
    ASSERT_EQ (restored.getNumSamples(), saved.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
    {
        // The match must be exact, not merely close: a parameter restored with a small rounding
        // error could already change the samples.
        EXPECT_EQ (maxDifference (restored, channel, saved, channel), 0.0f);
        EXPECT_GT (maxDifference (plain, channel, saved, channel), 0.05f);   // the state made a difference
    }

    // Guards against a silent render, which would make the exact match above meaningless.
    EXPECT_GT (rms (saved, 0), 0.01f);
}

namespace
{
/** How often each parameter id appears in a saved state's parameter tree, and the value of its last entry. */
std::map<juce::String, std::pair<int, double>> entriesIn (const juce::MemoryBlock& state)
{
    // Stays empty if the state cannot be parsed or its root has no "Parameters" child, as with a
    // bare tree.
    std::map<juce::String, std::pair<int, double>> entries;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    const auto* parameters = xml != nullptr ? xml->getChildByName ("Parameters") : nullptr;

    if (parameters != nullptr)
    {
        for (const auto* child : parameters->getChildIterator())
        {
            // The lookup creates an entry with count 0 on first sight. Later entries of the same
            // id raise the count and overwrite the value, so 0.1 followed by 0.9 ends as a count
            // of 2 and 0.9.
            auto& entry = entries[child->getStringAttribute ("id")];
            entry.first += 1;
            entry.second = child->getDoubleAttribute ("value");
        }
    }

    return entries;
}

/** A saved state's text with `insert` put right after the opening tag `tag`. */
juce::String withInsertAfter (const juce::String& document, const juce::String& tag, const juce::String& insert)
{
    // Replaces each occurrence, so the tag should appear once in the document. If it is absent,
    // the text comes back unchanged.
    return document.replace (tag, tag + insert);
}

/** `unit` written `times` times, built in one go. */
juce::String repeatedText (const juce::String& unit, int times)
{
    // Reserves the whole size up front, because these texts reach many megabytes. The product is
    // formed in size_t, so it does not overflow an int.
    juce::MemoryOutputStream out ((size_t) unit.getNumBytesAsUTF8() * (size_t) times + 1);

    for (int count = 0; count < times; ++count)
        out << unit;

    return out.toUTF8();
}

/** `count` attributes of distinct names, as a damaged or hostile state may carry them. */
juce::String manyAttributes (int count)
{
    // Multiplying by an odd number modulo 2^32 maps different indices to different results, so no
    // name repeats. Index 0 gives a0 and index 1 gives a9e3779b1. The leading letter keeps names
    // valid XML where the hex starts with a digit, and the leading space lets the text follow an
    // element's name directly.
    juce::MemoryOutputStream out;

    for (int index = 0; index < count; ++index)
        out << " a" << juce::String::toHexString ((int) ((uint32_t) index * 2654435761u)) << "=\"" << index << "\"";

    return out.toUTF8();
}
} // namespace

TEST (State, ADuplicatedParameterTakesItsLastEntryOnEveryRoad)
{
    // A state or preset holding a parameter twice restores the last entry, whichever road it
    // takes (a host's load, a preset load, the A/B switch), and what is saved afterwards
    // holds each parameter once.
    ScopedTemporaryHome home;
    OrvaneProcessor source;
    const auto saved = saveState (source);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, static_cast<int> (saved.getSize()) - 9);
    // Puts 0.1 before and 0.9 after the source's own entry, making three. Taking the first entry
    // would restore 0.1, so only the last-entry rule gives 0.9.
    const auto duplicated = withInsertAfter (text, "<Parameters>", "<PARAM id=\"dryWet\" value=\"0.1\"/>")
                                .replace ("</Parameters>", "<PARAM id=\"dryWet\" value=\"0.9\"/></Parameters>");
    ASSERT_EQ (entriesIn (binaryOfRawText (duplicated))[paramIds::dryWet].first, 3);

    // The host's road.
    OrvaneProcessor processor;
    loadState (processor, binaryOfRawText (duplicated));
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.9f);

    const auto resaved = entriesIn (saveState (processor));
    EXPECT_EQ (resaved.size(), (size_t) processor.getParameters().size());

    for (const auto& [id, entry] : resaved)
        EXPECT_EQ (entry.first, 1) << id;

    EXPECT_FLOAT_EQ ((float) resaved.at (paramIds::dryWet).second, 0.9f);

    // The A/B switch: a slot taken after that load brings back 0.9.
    const auto slot = processor.apvts.copyState();
    // Moves the value away from 0.9 first, so the check after the switch cannot pass unless the
    // slot was applied.
    editParameter (processor.apvts, paramIds::dryWet, 0.4f);
    ParameterStateAction::performAsUndoStep (processor.apvts, slot, "A/B");
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.9f);

    // A preset file holding both entries, and one saved after the host's load.
    const auto bare = duplicated.fromFirstOccurrenceOf ("<BrindleState editorScale=\"1.0\">", false, false)
                          .upToLastOccurrenceOf ("</BrindleState>", false, false);
    // Confirms the cut above found the wrapper's opening tag, which must match to the letter,
    // including the untouched zoom of 1.0. Without a match the text would be empty.
    ASSERT_TRUE (bare.startsWith ("<Parameters>"));
    const auto folder = processor.presetManager.getPresetsFolder();
    ASSERT_TRUE (folder.getChildFile ("Twice.orvpreset").replaceWithText (bare));
    ASSERT_TRUE (processor.presetManager.saveUserPreset ("Saved After"));

    // Created once both preset files are on disk, and its list is read after that, so both names
    // can be found.
    OrvaneProcessor listener;
    auto& presets = listener.presetManager;
    const auto list = presets.getPresetList();

    for (const auto* name : { "User - Twice", "User - Saved After" })
    {
        SCOPED_TRACE (name);
        // Reset before each load; otherwise the second preset could pass on the 0.9 left by the
        // first.
        editParameter (listener.apvts, paramIds::dryWet, 0.4f);
        ASSERT_TRUE (presets.loadPreset (list.indexOf (name)));
        EXPECT_FLOAT_EQ (plainValue (listener, paramIds::dryWet), 0.9f);
    }

    const auto savedPreset = juce::parseXML (folder.getChildFile ("Saved After.orvpreset"));
    ASSERT_NE (savedPreset, nullptr);
    int dryWetEntries = 0;

    for (const auto* child : savedPreset->getChildIterator())
        dryWetEntries += child->getStringAttribute ("id") == paramIds::dryWet ? 1 : 0;

    EXPECT_EQ (dryWetEntries, 1);
}

TEST (State, LoadingAndSavingTakeTimeLinearInTheDocument)
{
    // What a damaged or hostile state carries besides the parameters, at two sizes four times
    // apart: loading reads each byte once, so the larger takes about four times as long, and
    // the save afterwards writes the parameters alone.
    OrvaneProcessor source;
    scatterParameters (source, 3);
    const auto expected = parameterValues (source);
    const auto saved = saveState (source);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, static_cast<int> (saved.getSize()) - 9);

    struct Case
    {
        const char* name;
        std::function<juce::String (int)> document;   // from a size
        int smaller;
    };

    // Each document buries the parameters in content that the format does not use, so the loaded
    // values must match the source in all cases. The lambdas hold text by reference and are only
    // called while it is in scope.
    const Case cases[] {
        { "attributes on the parameter tree", [&] (int n) { return text.replace ("<Parameters>", "<Parameters" + manyAttributes (n) + ">"); }, 20000 },
        { "attributes on a parameter entry", [&] (int n) { return text.replace ("<PARAM id=\"dryWet\"", "<PARAM" + manyAttributes (n) + " id=\"dryWet\""); }, 20000 },
        { "empty children in the parameter tree", [&] (int n) { return withInsertAfter (text, "<Parameters>", repeatedText ("<a/>", n)); }, 500000 },
        { "siblings of the parameter tree", [&] (int n) { return text.replace ("</BrindleState>", repeatedText ("<b x=\"1\"/>", n) + "</BrindleState>"); }, 200000 },
        { "entries of ids no parameter has", [&] (int n) { return withInsertAfter (text, "<Parameters>", repeatedText ("<PARAM id=\"x\" value=\"1\"/>", n)); }, 100000 },
    };

    constexpr int sizeRatio = 4;
    // Four times the size should take about 4 times as long if loading is linear, so 8 leaves a
    // factor of two for noise and stays as far below the quadratic 16.
    constexpr double largestLinearRatio = 8.0;   // a quadratic load would be 16 times slower

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double loadMs[2] {}, saveMs[2] {};

        for (int step = 0; step < 2; ++step)
        {
            // The document is built before the clock starts, so only the load is timed.
            const auto blob = binaryOfRawText (c.document (c.smaller * (step == 0 ? 1 : sizeRatio)));
            OrvaneProcessor processor;

            const auto started = threadCpuMilliseconds();
            loadState (processor, blob);
            loadMs[step] = threadCpuMilliseconds() - started;

            const auto savedStarted = threadCpuMilliseconds();
            const auto resaved = saveState (processor);
            saveMs[step] = threadCpuMilliseconds() - savedStarted;

            expectSameValues (parameterValues (processor), expected);
            // Byte equality also covers the zoom and the order of entries, since the added content
            // touches neither.
            EXPECT_EQ (resaved, saved) << "the save holds the parameters alone";
        }

        // The first time is raised to at least 1 ms: after a 0.2 ms load the limit is 8 ms instead
        // of 1.6 ms, where timer noise could decide the result.
        EXPECT_LT (loadMs[1], largestLinearRatio * std::max (loadMs[0], 1.0)) << loadMs[0] << " ms, then " << loadMs[1] << " ms";
        // A fixed limit as well, because two loads that are both far too slow could still have a
        // good ratio.
        EXPECT_LT (loadMs[1], 1000.0 * sanitizerSlowdown);
        EXPECT_LT (saveMs[1], 20.0 * sanitizerSlowdown);
    }
}

TEST (State, WhatTheFormatDoesNotKnowIsNotKept)
{
    // Memory after loading a state carrying megabytes of elements and attributes besides the
    // parameters stays that of loading the parameters alone.
    OrvaneProcessor source;
    scatterParameters (source, 8);
    const auto saved = saveState (source);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, static_cast<int> (saved.getSize()) - 9);
    // Far below the megabytes carried by most of the documents, yet enough for the parameters
    // alone, which have to meet the same limit in the first case.
    constexpr double smallHeapBytes = 256.0 * 1024;

    struct Case
    {
        const char* name;
        juce::String document;
    };

    // The million dryWet entries of 0.3 go in before the tree's own entry, so the last one is
    // still the source's value and the save must match the original.
    const Case cases[] {
        { "the parameters alone", text },
        { "8 MB of empty children", withInsertAfter (text, "<Parameters>", repeatedText ("<a/>", 2 * 1024 * 1024)) },
        { "8 MB of siblings", text.replace ("</BrindleState>", repeatedText ("<b/>", 2 * 1024 * 1024) + "</BrindleState>") },
        { "80,000 attributes", text.replace ("<Parameters>", "<Parameters" + manyAttributes (80000) + ">") },
        { "a million entries of one parameter", withInsertAfter (text, "<Parameters>", repeatedText ("<PARAM id=\"dryWet\" value=\"0.3\"/>", 1000000)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaneProcessor processor;
        auto blob = binaryOfRawText (c.document);
        // Read once the processor and the blob exist, so their memory is in both readings and
        // cancels out. What remains is what the load itself keeps.
        const auto heapBefore = (double) heapBytesInUse();
        loadState (processor, blob);
        const auto keptBytes = (double) heapBytesInUse() - heapBefore;

        EXPECT_LT (keptBytes, smallHeapBytes);

        // What is saved back is the parameters, each once.
        const auto resaved = saveState (processor);
        EXPECT_EQ (resaved.getSize(), saved.getSize());
        EXPECT_EQ (entriesIn (resaved), entriesIn (saved));
    }
}
