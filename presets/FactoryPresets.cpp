#include "PresetManager.h"

void PresetManager::buildFactoryPresets()
{
    addFactoryPreset ("Init", "Default", {});
}

void PresetManager::addFactoryPreset (const juce::String& name, const juce::String& category,
                                      std::initializer_list<PresetParamOverride> overrides)
{
    auto tree = apvts.copyState();

    for (const auto& entry : overrides)
    {
        auto child = tree.getChildWithProperty ("id", entry.paramId);

        if (child.isValid())
            child.setProperty ("value", static_cast<double> (entry.value), nullptr);
    }

    if (auto xml = tree.createXml())
        presets.push_back ({ name, category, ownedStates.add (xml.release()) });
}
