#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** True for a finite value that a float can hold. */
bool isFiniteAsFloat (double value) noexcept;

/** Gives every "PARAM" child of a parameter tree whose value is not a finite number
    its parameter's default value (plain units), so a damaged state or preset can
    never carry NaN or infinity into a parameter. Message thread. */
void replaceNonFiniteValues (juce::ValueTree& parameterTree, juce::AudioProcessorValueTreeState& apvts);

/** Builds a parameter tree of the tree state's type from a stored "Parameters" element
    (whatever the letter case of its tag), ready for replaceState: text elements, which a
    value tree cannot hold, are dropped and non-finite values take their parameter's
    default. Message thread. */
juce::ValueTree parameterTreeFromXml (const juce::XmlElement& parametersXml, juce::AudioProcessorValueTreeState& apvts);

/** Deepest element nesting a stored document may have. A host's state nests three levels
    ("BrindleState", "Parameters", "PARAM") and a preset file two; the margin is for nothing
    but leniency. JUCE's XML reader and the tree copies recurse once per level, so a document
    a few thousand levels deep would overflow the stack of the thread reading it. */
constexpr int maxStoredDocumentDepth = 8;

/** Parses a stored document (a host's state or a preset file) that may come from anywhere,
    given as its bytes. Refused, as nullptr, before anything recursive runs: bytes that are
    not UTF-8 (JUCE's text handling reads past the end of a malformed sequence), a document
    that declares a document type (its entities could read other files into the parameters
    or expand without end; this plug-in never writes one), a processing instruction after
    the XML declaration, elements nested deeper than maxStoredDocumentDepth or left open,
    and anything else malformed. Nothing but the given bytes is read. */
std::unique_ptr<juce::XmlElement> parseStoredDocument (const void* utf8, size_t numBytes);

/** The root element's tag of a document that parseStoredDocument would hand to the parser,
    found by one pass over the bytes that builds nothing and recurses nowhere (time linear in
    the size, no allocation beyond the result); empty for a document it refuses. */
juce::String storedDocumentRootTag (const void* utf8, size_t numBytes);

/** The document inside a block written by AudioProcessor::copyXmlToBinary, parsed as
    parseStoredDocument does; nullptr for a block of any other kind. */
std::unique_ptr<juce::XmlElement> parseStoredBinary (const void* data, int sizeInBytes);
