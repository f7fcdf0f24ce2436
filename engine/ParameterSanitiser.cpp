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
bool isFiniteAsFloat (double value)
{
    return std::isfinite (value) && std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
}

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
