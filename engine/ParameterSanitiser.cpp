#include "ParameterSanitiser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
constexpr const char* entryTag = "PARAM";   // one parameter's entry in a parameter tree
constexpr const char* idName = "id";
constexpr const char* valueName = "value";

const juce::Identifier idProperty (idName);
const juce::Identifier valueProperty (valueName);

/** The number a stored value's text holds, as the tree state will read it; nothing for
    text that does not start with a number. */
std::optional<double> storedNumber (const juce::String& value)
{
    const auto text = value.trim();

    if (text.isEmpty())
        return {};

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    std::strtod (utf8.c_str(), &end);

    if (end == utf8.c_str())
        return {};

    return text.getDoubleValue();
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

/** The text of a stored document: without a byte-order mark and up to the first zero byte
    (where JUCE's reader, which read these documents before, stops too). Empty when the bytes
    are refused before any markup is looked at: not UTF-8, a document type declaration
    anywhere, or a processing instruction after the XML declaration; this plug-in writes
    none of them. */
std::string_view documentText (const void* utf8, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (utf8);

    if (bytes == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    std::string_view text (bytes, numBytes);

    if (numBytes >= byteOrderMarkBytes && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        text.remove_prefix (byteOrderMarkBytes);

    text = text.substr (0, text.find ('\0'));

    if (! isStrictUtf8 (text))
        return {};

    // A document type declaration could define entities that read other files or expand
    // without end in any reader this document reaches; any mention of one is refused,
    // whatever its letter case.
    if (containsMarkupDeclaration (text, "DOCTYPE"))
        return {};

    // JUCE's reader never returns from a processing instruction followed by text inside
    // an element. Only the XML declaration at the very start may be one.
    const auto bodyStart = std::min (text.find_first_not_of (" \t\r\n"), text.size());
    const auto declarationEnd = startsWith (text, bodyStart, "<?xml") ? text.find ("?>", bodyStart) : bodyStart;

    if (declarationEnd == std::string_view::npos || text.find ("<?", declarationEnd) != std::string_view::npos)
        return {};

    return text;
}

/** A start tag met by walkElements: its name, the text between the name and the closing
    '>' or "/>" (its attributes, not yet read), its level (1 for the root element) and
    whether it closes itself. */
struct StartTag
{
    std::string_view name;
    std::string_view attributes;
    int level;
    bool selfClosing;
};

/** One pass over the markup of a document's text, without recursion, telling `onStart` of
    every start tag and `onEnd` of every end tag (with the level it closes). False unless the
    text holds one root element whose elements are all closed and nested at most
    maxStoredDocumentDepth deep, and neither callback refused (returned false). Comments,
    CDATA sections and quoted attribute values are stepped over whole, so markup inside them
    counts for nothing. What follows the root element is not read (JUCE's reader ignores it
    too). Time linear in the text; nothing is built. */
template <typename OnStart, typename OnEnd>
bool walkElements (std::string_view text, OnStart&& onStart, OnEnd&& onEnd)
{
    constexpr std::string_view commentStart = "<!--", commentEnd = "-->";
    constexpr std::string_view cdataStart = "<![CDATA[", cdataEnd = "]]>";
    constexpr std::string_view declarationEnd = "?>";
    constexpr auto npos = std::string_view::npos;

    auto rootSeen = false;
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

    while (position < text.size() && (depth > 0 || ! rootSeen))
    {
        if (text[position] != '<')
        {
            // Between elements only white space may stand; inside one, text runs to the next markup.
            if (depth == 0 && ! isXmlSpace (text[position]))
                return false;

            position = depth == 0 ? position + 1 : text.find ('<', position);
            continue;
        }

        if (startsWith (text, position, commentStart))
        {
            position += commentStart.size();

            if (! stepPast (commentEnd))
                return false;

            continue;
        }

        if (startsWith (text, position, cdataStart))
        {
            position += cdataStart.size();

            if (depth == 0 || ! stepPast (cdataEnd))
                return false;

            continue;
        }

        if (startsWith (text, position, "<!") || startsWith (text, position, "<?"))
            return false;

        if (startsWith (text, position, "</"))
        {
            if (depth == 0 || ! stepPast (">") || ! onEnd (depth))
                return false;

            --depth;
            continue;
        }

        // A start tag: its name, then attributes up to the first '>' outside quotes.
        const auto nameStart = position + 1;
        auto end = nameStart;

        while (end < text.size() && ! endsName (text[end]))
            ++end;

        if (end == nameStart)
            return false;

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
                return false;
            }
            else if (c == '>')
            {
                break;
            }
        }

        if (end == text.size())
            return false;

        const auto selfClosing = text[end - 1] == '/';
        const auto attributesEnd = selfClosing ? end - 1 : end;
        const StartTag tag { text.substr (nameStart, nameEnd - nameStart),
                             text.substr (nameEnd, attributesEnd > nameEnd ? attributesEnd - nameEnd : 0),
                             depth + 1, selfClosing };
        rootSeen = true;
        position = end + 1;

        if (! selfClosing && ++depth > maxStoredDocumentDepth)
            return false;

        if (! onStart (tag))
            return false;
    }

    return rootSeen && depth == 0;
}

/** The root element's tag of a document's text, or empty when walkElements refuses it. */
std::string_view rootTagOf (std::string_view text)
{
    std::string_view rootTag;
    const auto whole = walkElements (text,
                                     [&rootTag] (const StartTag& tag)
                                     {
                                         if (tag.level == 1)
                                             rootTag = tag.name;

                                         return true;
                                     },
                                     [] (int) { return true; });

    return whole ? rootTag : std::string_view();
}

//==============================================================================
bool equalsIgnoringCase (std::string_view text, std::string_view asciiWord) noexcept
{
    return text.size() == asciiWord.size()
           && std::equal (text.begin(), text.end(), asciiWord.begin(), [] (char a, char b)
                          { return std::tolower (static_cast<unsigned char> (a)) == std::tolower (static_cast<unsigned char> (b)); });
}

/** Decodes an attribute value's entity references, as JUCE's reader does: the five named
    ones in any letter case and numeric ones. Nothing for anything else (an entity this
    plug-in never writes, or a number that is no character). */
std::optional<juce::String> decodedAttributeValue (std::string_view raw)
{
    constexpr std::string_view namedEntities[] { "amp;", "quot;", "apos;", "lt;", "gt;" };
    constexpr char namedCharacters[] { '&', '"', '\'', '<', '>' };
    constexpr size_t maxHexDigits = 8, maxDecimalDigits = 12;

    juce::String result;
    size_t position = 0;

    while (position < raw.size())
    {
        const auto ampersand = std::min (raw.find ('&', position), raw.size());
        result += juce::String::fromUTF8 (raw.data() + position, (int) (ampersand - position));
        position = ampersand;

        if (position == raw.size())
            break;

        ++position;
        auto decoded = false;

        for (size_t entity = 0; entity < std::size (namedEntities) && ! decoded; ++entity)
        {
            if (equalsIgnoringCase (raw.substr (position, namedEntities[entity].size()), namedEntities[entity]))
            {
                result += juce::String::charToString ((juce::juce_wchar) namedCharacters[entity]);
                position += namedEntities[entity].size();
                decoded = true;
            }
        }

        if (decoded)
            continue;

        if (position >= raw.size() || raw[position] != '#')
            return {};

        ++position;
        const auto isHex = position < raw.size() && (raw[position] == 'x' || raw[position] == 'X');
        position += isHex ? 1 : 0;
        const auto semicolon = raw.find (';', position);
        const auto digits = raw.substr (position, semicolon == std::string_view::npos ? raw.size() : semicolon - position);

        if (semicolon == std::string_view::npos || digits.empty() || digits.size() > (isHex ? maxHexDigits : maxDecimalDigits)
            || ! std::all_of (digits.begin(), digits.end(), [isHex] (char c)
                              { return isHex ? std::isxdigit ((unsigned char) c) != 0 : std::isdigit ((unsigned char) c) != 0; }))
            return {};

        const auto code = std::strtoull (std::string (digits).c_str(), nullptr, isHex ? 16 : 10);

        if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return {};

        result += juce::String::charToString ((juce::juce_wchar) code);
        position = semicolon + 1;
    }

    return result;
}

/** The values of the attributes `names` asks for in a start tag's attribute text (the first
    of each name, exact case, as JUCE's reader finds them), decoded; false when the text is
    not a run of name="value" pairs (quoted with ' or ") or a value cannot be decoded. One
    pass, whatever the number of attributes. */
template <size_t numNames>
bool readAttributes (std::string_view text, const std::array<std::string_view, numNames>& names,
                     std::array<std::optional<juce::String>, numNames>& values)
{
    size_t position = 0;

    for (;;)
    {
        while (position < text.size() && isXmlSpace (text[position]))
            ++position;

        if (position == text.size())
            return true;

        const auto nameStart = position;

        while (position < text.size() && ! endsName (text[position]))
            ++position;

        const auto name = text.substr (nameStart, position - nameStart);

        while (position < text.size() && isXmlSpace (text[position]))
            ++position;

        if (name.empty() || position == text.size() || text[position] != '=')
            return false;

        ++position;

        while (position < text.size() && isXmlSpace (text[position]))
            ++position;

        if (position == text.size() || (text[position] != '"' && text[position] != '\''))
            return false;

        const auto quote = text[position++];
        const auto valueEnd = text.find (quote, position);

        if (valueEnd == std::string_view::npos)
            return false;

        for (size_t index = 0; index < numNames; ++index)
        {
            if (name == names[index] && ! values[index].has_value())
            {
                values[index] = decodedAttributeValue (text.substr (position, valueEnd - position));

                if (! values[index].has_value())
                    return false;
            }
        }

        position = valueEnd + 1;
    }
}

/** The part of a stored document that the state format knows, gathered in one walk: the
    root element with its zoom, the element holding the parameter tree (the root itself when
    it is a parameter tree, else the root's first child that is), and in it one entry per
    parameter id with the value of its last entry. Everything else is passed over unbuilt. */
class KnownContent
{
public:
    bool start (const StartTag& tag)
    {
        if (tag.level == 1)
        {
            rootTag = juce::String::fromUTF8 (tag.name.data(), (int) tag.name.size());

            // A root this plug-in could never have written; XmlElement would not take its name.
            if (! juce::XmlElement::isValidXmlName (rootTag))
                return false;

            std::array<std::optional<juce::String>, 1> scale;

            if (! readAttributes<1> (tag.attributes, { std::string_view (editorScaleAttribute) }, scale))
                return false;

            editorScale = scale[0];
        }

        if (! treeFound && equalsIgnoringCase (tag.name, parameterTreeType) && tag.level <= 2)
        {
            treeFound = true;
            treeIsRoot = tag.level == 1;
            treeTag = juce::String::fromUTF8 (tag.name.data(), (int) tag.name.size());
            treeLevel = tag.selfClosing ? 0 : tag.level;
            return true;
        }

        if (treeLevel == 0 || tag.level != treeLevel + 1 || ! equalsIgnoringCase (tag.name, entryTag))
            return true;

        std::array<std::optional<juce::String>, 2> attributes;

        if (! readAttributes<2> (tag.attributes, { std::string_view (idName), std::string_view (valueName) }, attributes))
            return false;

        // An entry without an id names no parameter; a later entry of an id replaces an earlier one.
        if (attributes[0].has_value())
        {
            const auto [entry, isNew] = entryIndex.try_emplace (*attributes[0], entries.size());

            if (isNew)
                entries.push_back ({ *attributes[0], attributes[1] });
            else
                entries[entry->second].value = attributes[1];
        }

        return true;
    }

    bool end (int level)
    {
        if (level == treeLevel)
            treeLevel = 0;

        return true;
    }

    std::unique_ptr<juce::XmlElement> build() const
    {
        auto root = std::make_unique<juce::XmlElement> (rootTag);

        if (editorScale.has_value())
            root->setAttribute (editorScaleAttribute, *editorScale);

        if (! treeFound)
            return root;

        auto* tree = treeIsRoot ? root.get() : root->createNewChildElement (treeTag);

        for (const auto& entry : entries)
        {
            auto* element = tree->createNewChildElement (entryTag);
            element->setAttribute (idProperty, entry.id);

            if (entry.value.has_value())
                element->setAttribute (valueProperty, *entry.value);
        }

        return root;
    }

private:
    struct Entry
    {
        juce::String id;
        std::optional<juce::String> value;
    };

    juce::String rootTag, treeTag;
    std::optional<juce::String> editorScale;
    bool treeFound = false, treeIsRoot = false;
    int treeLevel = 0;                                       // the open parameter tree's level; 0 outside it
    std::vector<Entry> entries;                              // in the order their ids first appear
    std::unordered_map<juce::String, size_t> entryIndex;     // id to its index in entries
};
} // namespace

bool isStrictUtf8 (std::string_view bytes) noexcept
{
    constexpr unsigned char continuationMask = 0xc0, continuationBits = 0x80;
    size_t position = 0;

    while (position < bytes.size())
    {
        const auto lead = static_cast<unsigned char> (bytes[position]);

        if (lead < 0x80)
        {
            ++position;
            continue;
        }

        // The lead byte gives the length and the smallest code point that needs it; C0, C1
        // and F5 to FF never lead.
        size_t length = 0;
        uint32_t codePoint = 0, smallest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)      { length = 2; codePoint = lead & 0x1fu; smallest = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef) { length = 3; codePoint = lead & 0x0fu; smallest = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; codePoint = lead & 0x07u; smallest = 0x10000; }
        else return false;

        if (bytes.size() - position < length)
            return false;

        for (size_t index = 1; index < length; ++index)
        {
            const auto next = static_cast<unsigned char> (bytes[position + index]);

            if ((next & continuationMask) != continuationBits)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        position += length;
    }

    return true;
}

bool isFiniteAsFloat (double value) noexcept
{
    return std::isfinite (value) && std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
}

juce::ValueTree parameterTreeFromXml (const juce::XmlElement& parametersXml, juce::AudioProcessorValueTreeState& apvts)
{
    const auto& parameters = apvts.processor.getParameters();
    std::vector<const juce::XmlElement*> lastEntries ((size_t) parameters.size(), nullptr);
    std::vector<int> order;   // parameter indices, in the order their first entries appear

    // A parameter's last entry wins, as it does when the tree state reads a tree holding two.
    for (auto* child : parametersXml.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (entryTag))
            continue;

        if (auto* parameter = apvts.getParameter (child->getStringAttribute (idProperty)))
        {
            const auto index = parameter->getParameterIndex();

            if (! juce::isPositiveAndBelow (index, parameters.size()))
                continue;

            if (lastEntries[(size_t) index] == nullptr)
                order.push_back (index);

            lastEntries[(size_t) index] = child;
        }
    }

    juce::ValueTree tree (parameterTreeType);

    for (const auto index : order)
    {
        const auto* entry = lastEntries[(size_t) index];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getUnchecked (index));
        const auto number = entry->hasAttribute (valueProperty) ? storedNumber (entry->getStringAttribute (valueProperty))
                                                                : std::optional<double>();
        const auto value = number.has_value() && isFiniteAsFloat (*number)
                               ? *number
                               : (double) parameter->convertFrom0to1 (parameter->getDefaultValue());

        tree.appendChild (juce::ValueTree (entryTag, { { idProperty, parameter->getParameterID() }, { valueProperty, value } }), nullptr);
    }

    return tree;
}

std::unique_ptr<juce::XmlElement> parseStoredDocument (const void* utf8, size_t numBytes)
{
    const auto text = documentText (utf8, numBytes);

    if (text.empty())
        return nullptr;

    KnownContent content;
    const auto whole = walkElements (text,
                                     [&content] (const StartTag& tag) { return content.start (tag); },
                                     [&content] (int level) { return content.end (level); });

    return whole ? content.build() : nullptr;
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
