#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

/** True when `bytes` are UTF-8 as its standard has it: every sequence complete, no overlong
    form, no surrogate, nothing above U+10FFFF. Only such text is ever handed to JUCE's
    string handling, which reads past the end of a malformed sequence. */
bool isStrictUtf8 (std::string_view bytes) noexcept;

/** True for a finite value that a float can hold. */
bool isFiniteAsFloat (double value) noexcept;

/** The parameter tree's type: the tag of a stored parameter tree, and of the tree state's own. */
constexpr const char* parameterTreeType = "Parameters";

/** The attribute of a host state's root element that holds the editor's zoom. */
constexpr const char* editorScaleAttribute = "editorScale";

/** Builds a parameter tree of type parameterTreeType from a stored parameter tree (whatever
    the letter case of its tags), ready for replaceState: one "PARAM" child for each parameter
    the document has an entry for, in the order of their first entries, with the value of its
    last entry (as the tree state itself takes the last of two); a value that is missing or
    not a finite number takes the parameter's default. Entries for ids the processor does not
    have, and everything else, are left out. Time linear in the document; reads nothing of the
    tree state's own tree, so any thread may call it while another replaces that tree. */
juce::ValueTree parameterTreeFromXml (const juce::XmlElement& parametersXml, juce::AudioProcessorValueTreeState& apvts);

/** Deepest element nesting a stored document may have. A host's state nests three levels
    ("BrindleState", "Parameters", "PARAM") and a preset file two; the margin is for nothing
    but leniency. A deeper document is nothing this plug-in wrote (and JUCE's own reader,
    which recurses once per level, would overflow a thread's stack on a few thousand). */
constexpr int maxStoredDocumentDepth = 8;

/** Reads a stored document (a host's state or a preset file) that may come from anywhere,
    given as its bytes, in one pass that recurses nowhere and takes time linear in its size.
    Refused, as nullptr: bytes that are not UTF-8 (JUCE's text handling reads past the end of
    a malformed sequence), a document that declares a document type (its entities could read
    other files into the parameters or expand without end; this plug-in never writes one), a
    processing instruction after the XML declaration, elements nested deeper than
    maxStoredDocumentDepth or left open, a root whose tag is no XML name, and malformed
    attributes where they are read. Only what the state format knows is built: the root
    element with its "editorScale" attribute, and the parameter tree (the root itself when
    its tag is parameterTreeType in any letter case, else the root's first such child) with
    one "PARAM" entry per id holding the "id" and "value" of that id's last entry. Other
    elements, attributes and text are passed over, so the result stays small however large
    the document. Nothing but the given bytes is read. */
std::unique_ptr<juce::XmlElement> parseStoredDocument (const void* utf8, size_t numBytes);

/** The root element's tag of a document that parseStoredDocument would read, found by one
    pass over the bytes that builds nothing and recurses nowhere (time linear in the size, no
    allocation beyond the result); empty for a document it refuses. */
juce::String storedDocumentRootTag (const void* utf8, size_t numBytes);

/** The document inside a block written by AudioProcessor::copyXmlToBinary, parsed as
    parseStoredDocument does; nullptr for a block of any other kind. */
std::unique_ptr<juce::XmlElement> parseStoredBinary (const void* data, int sizeInBytes);
