#include "ParameterSanitiser.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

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

/** Finite and small enough to stay finite as the float a parameter holds. */

juce::ValueTree treeWithoutText (const juce::XmlElement& xml, const juce::Identifier& type)
{
    juce::ValueTree tree (type);

    for (int index = 0; index < xml.getNumAttributes(); ++index)
        tree.setProperty (juce::Identifier (xml.getAttributeName (index)), xml.getAttributeValue (index), nullptr);

    for (auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (treeWithoutText (*child, juce::Identifier (child->getTagName())), nullptr);

    return tree;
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
    auto tree = treeWithoutText (parametersXml, apvts.state.getType());
    replaceNonFiniteValues (tree, apvts);
    return tree;
}

std::unique_ptr<juce::XmlElement> parseStoredDocument (const void* utf8, size_t numBytes)
{
    auto* text = static_cast<const char*> (utf8);

    if (text == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        numBytes -= 3;
    }

    if (! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
        return nullptr;

    const auto document = juce::String::fromUTF8 (text, (int) numBytes);

    // Entities take effect only through a document type declaration; any mention of one
    // at all is refused, whatever its letter case.
    if (document.containsIgnoreCase ("<!DOCTYPE"))
        return nullptr;

    // JUCE's parser never returns from a processing instruction followed by text inside
    // an element. Only the XML declaration at the very start may be one.
    const auto body = document.trimStart();
    const auto declarationEnd = body.startsWith ("<?xml") ? body.indexOf ("?>") : -1;

    if (body.indexOf (declarationEnd < 0 ? 0 : declarationEnd, "<?") >= 0)
        return nullptr;

    // Parsed from the text alone: the parser has no folder to resolve other files against.
    return juce::XmlDocument (document).getDocumentElement();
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
