#include "ParameterSanitiser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

/** The number a stored value holds, as the tree state will read it; nothing for text that is not a number. */
std::optional<double> storedNumber (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();

        if (text.isEmpty())
            return {};

        const auto utf8 = text.toStdString();
        char* end = nullptr;
        std::strtod (utf8.c_str(), &end);

        if (end == utf8.c_str())
            return {};

        return text.getDoubleValue();
    }

    if (value.isInt() || value.isInt64() || value.isBool() || value.isDouble())
        return static_cast<double> (value);

    return {};
}

/** `xml`'s attributes and element children, copied into `tree` (a fresh tree of its own
    type). Each child is appended to its parent before it is filled: JUCE tells every node
    below an appended child of its new parent, so appending filled subtrees would cost the
    square of the depth. The depth is bounded by parseStoredDocument's check. */
void copyWithoutText (const juce::XmlElement& xml, juce::ValueTree& tree)
{
    for (int index = 0; index < xml.getNumAttributes(); ++index)
        tree.setProperty (juce::Identifier (xml.getAttributeName (index)), xml.getAttributeValue (index), nullptr);

    for (auto* child : xml.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        juce::ValueTree childTree (juce::Identifier (child->getTagName()));
        tree.appendChild (childTree, nullptr);
        copyWithoutText (*child, childTree);
    }
}

//==============================================================================
constexpr size_t byteOrderMarkBytes = 3;

bool startsWith (std::string_view text, size_t position, std::string_view prefix) noexcept
{
    return text.compare (position, prefix.size(), prefix) == 0;
}

bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/** A byte that ends an element name: markup or white space. Bytes of multi-byte UTF-8
    characters are never markup, so the walk below can go byte by byte. */
bool endsName (char c) noexcept
{
    return isXmlSpace (c) || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'';
}

/** True when `text` holds "<!" followed by `upperCaseWord` in any letter case. */
bool containsMarkupDeclaration (std::string_view text, std::string_view upperCaseWord) noexcept
{
    constexpr std::string_view declarationStart = "<!";

    for (auto start = text.find (declarationStart); start != std::string_view::npos;
         start = text.find (declarationStart, start + 1))
    {
        const auto word = text.substr (start + declarationStart.size(), upperCaseWord.size());

        if (word.size() == upperCaseWord.size()
            && std::equal (word.begin(), word.end(), upperCaseWord.begin(), [] (char c, char upper)
                           { return std::toupper (static_cast<unsigned char> (c)) == upper; }))
            return true;
    }

    return false;
}

/** The text a stored document gives the parser: without a byte-order mark and up to the
    first zero byte (where the parser stops). Empty when the bytes are refused before any
    markup is looked at: not UTF-8, a document type declaration anywhere, or a processing
    instruction after the XML declaration. */
std::string_view documentText (const void* utf8, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (utf8);

    if (bytes == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    std::string_view text (bytes, numBytes);

    if (numBytes >= byteOrderMarkBytes && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        text.remove_prefix (byteOrderMarkBytes);

    text = text.substr (0, text.find ('\0'));

    if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return {};

    // Entities take effect only through a document type declaration; any mention of one
    // at all is refused, whatever its letter case.
    if (containsMarkupDeclaration (text, "DOCTYPE"))
        return {};

    // JUCE's parser never returns from a processing instruction followed by text inside
    // an element. Only the XML declaration at the very start may be one.
    const auto bodyStart = std::min (text.find_first_not_of (" \t\r\n"), text.size());
    const auto declarationEnd = startsWith (text, bodyStart, "<?xml") ? text.find ("?>", bodyStart) : bodyStart;

    if (declarationEnd == std::string_view::npos || text.find ("<?", declarationEnd) != std::string_view::npos)
        return {};

    return text;
}

/** One pass over the markup of a document's text, without recursion: the root element's
    tag, or empty unless the text holds one root element whose elements are all closed and
    nested at most maxStoredDocumentDepth deep. Comments, CDATA sections and quoted
    attribute values are stepped over whole, so markup inside them counts for nothing;
    a self-closing tag opens no level. What follows the root element is not read, as the
    parser does not read it. */
std::string_view rootTagOf (std::string_view text)
{
    constexpr std::string_view commentStart = "<!--", commentEnd = "-->";
    constexpr std::string_view cdataStart = "<![CDATA[", cdataEnd = "]]>";
    constexpr std::string_view declarationEnd = "?>";
    constexpr auto npos = std::string_view::npos;

    std::string_view rootTag;
    int depth = 0;
    size_t position = text.find_first_not_of (" \t\r\n");

    if (position != npos && startsWith (text, position, "<?xml"))
        position = text.find (declarationEnd, position) + declarationEnd.size();   // found: documentText checked it

    const auto stepPast = [&text, &position] (std::string_view terminator)
    {
        const auto end = text.find (terminator, position);
        position = end == npos ? npos : end + terminator.size();
        return position != npos;
    };

    while (position < text.size() && (depth > 0 || rootTag.empty()))
    {
        if (text[position] != '<')
        {
            // Between elements only white space may stand; inside one, text runs to the next markup.
            if (depth == 0 && ! isXmlSpace (text[position]))
                return {};

            position = depth == 0 ? position + 1 : text.find ('<', position);
            continue;
        }

        if (startsWith (text, position, commentStart))
        {
            position += commentStart.size();

            if (! stepPast (commentEnd))
                return {};

            continue;
        }

        if (startsWith (text, position, cdataStart))
        {
            position += cdataStart.size();

            if (depth == 0 || ! stepPast (cdataEnd))
                return {};

            continue;
        }

        if (startsWith (text, position, "<!") || startsWith (text, position, "<?"))
            return {};

        if (startsWith (text, position, "</"))
        {
            if (depth == 0 || ! stepPast (">"))
                return {};

            --depth;
            continue;
        }

        // A start tag: its name, then attributes up to the first '>' outside quotes.
        const auto nameStart = position + 1;
        auto end = nameStart;

        while (end < text.size() && ! endsName (text[end]))
            ++end;

        if (end == nameStart)
            return {};

        const auto nameEnd = end;
        char openQuote = 0;

        for (; end < text.size(); ++end)
        {
            const auto c = text[end];

            if (openQuote != 0)
            {
                if (c == openQuote)
                    openQuote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                openQuote = c;
            }
            else if (c == '<')
            {
                return {};
            }
            else if (c == '>')
            {
                break;
            }
        }

        if (end == text.size())
            return {};

        if (rootTag.empty())
            rootTag = text.substr (nameStart, nameEnd - nameStart);

        const auto selfClosing = text[end - 1] == '/';
        position = end + 1;

        if (! selfClosing && ++depth > maxStoredDocumentDepth)
            return {};
    }

    return depth == 0 ? rootTag : std::string_view();
}
} // namespace

bool isFiniteAsFloat (double value) noexcept
{
    return std::isfinite (value) && std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
}

void replaceNonFiniteValues (juce::ValueTree& parameterTree, juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : parameterTree)
    {
        if (! child.hasProperty (idProperty))
            continue;

        auto* parameter = apvts.getParameter (child[idProperty].toString());

        if (parameter == nullptr)
            continue;

        const auto number = storedNumber (child[valueProperty]);

        if (number.has_value() && isFiniteAsFloat (*number))
            continue;

        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        child.setProperty (valueProperty, static_cast<double> (defaultValue), nullptr);
    }
}

juce::ValueTree parameterTreeFromXml (const juce::XmlElement& parametersXml, juce::AudioProcessorValueTreeState& apvts)
{
    juce::ValueTree tree (apvts.state.getType());
    copyWithoutText (parametersXml, tree);
    replaceNonFiniteValues (tree, apvts);
    return tree;
}

std::unique_ptr<juce::XmlElement> parseStoredDocument (const void* utf8, size_t numBytes)
{
    const auto text = documentText (utf8, numBytes);

    // The walk bounds the depth before JUCE's reader, which recurses once per level, runs.
    if (rootTagOf (text).empty())
        return nullptr;

    // Parsed from the text alone: the parser has no folder to resolve other files against.
    return juce::XmlDocument (juce::String::fromUTF8 (text.data(), (int) text.size())).getDocumentElement();
}

juce::String storedDocumentRootTag (const void* utf8, size_t numBytes)
{
    const auto tag = rootTagOf (documentText (utf8, numBytes));
    return juce::String::fromUTF8 (tag.data(), (int) tag.size());
}

std::unique_ptr<juce::XmlElement> parseStoredBinary (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlBinaryMagic = 0x21324356;   // what copyXmlToBinary writes first
    constexpr int headerBytes = 8;                         // magic number and text length

    if (data == nullptr || sizeInBytes <= headerBytes
        || juce::ByteOrder::littleEndianInt (data) != xmlBinaryMagic)
        return nullptr;

    const auto declaredBytes = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto textBytes = std::min (sizeInBytes - headerBytes, declaredBytes);

    if (textBytes <= 0)
        return nullptr;

    return parseStoredDocument (juce::addBytesToPointer (data, headerBytes), (size_t) textBytes);
}
