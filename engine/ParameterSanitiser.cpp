#include "ParameterSanitiser.h"

#include <cmath>
#include <cstdlib>

namespace
{
bool holdsFiniteNumber (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();

        if (text.isEmpty())
            return false;

        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const auto parsed = std::strtod (utf8.c_str(), &end);
        return end != utf8.c_str() && std::isfinite (parsed);
    }

    if (value.isInt() || value.isInt64() || value.isBool())
        return true;

    if (value.isDouble())
        return std::isfinite (static_cast<double> (value));

    return false;
}
} // namespace

void replaceNonFiniteValues (juce::ValueTree& parameterTree, juce::AudioProcessorValueTreeState& apvts)
{
    static const juce::Identifier idProperty ("id");
    static const juce::Identifier valueProperty ("value");

    for (auto child : parameterTree)
    {
        if (! child.hasProperty (idProperty))
            continue;

        auto* parameter = apvts.getParameter (child[idProperty].toString());

        if (parameter == nullptr || holdsFiniteNumber (child[valueProperty]))
            continue;

        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        child.setProperty (valueProperty, static_cast<double> (defaultValue), nullptr);
    }
}
