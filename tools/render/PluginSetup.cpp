#include "PluginSetup.h"

#include "QuotedPath.h"
#include "processor/PluginProcessor.h"
#include "state/FactoryPresets.h"
#include "state/Parameters.h"
#include "state/PresetFile.h"
#include "state/PresetManager.h"
#include "state/StoredNumbers.h"

#include <cmath>
#include <cstdlib>

namespace
{
    juce::String dashedName (const juce::String& id)
    {
        juce::String result;
        for (const auto c : id)
        {
            if (juce::CharacterFunctions::isUpperCase (c))
                result << '-' << juce::CharacterFunctions::toLowerCase (c);
            else
                result << c;
        }
        return result;
    }

    juce::String formatBound (float value)
    {
        return juce::String (value, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }
}

juce::String describeRange (const juce::NormalisableRange<float>& range, const juce::String& unit)
{
    return formatBound (range.start) + " to " + formatBound (range.end) + " " + unit;
}

juce::String parameterIDForOption (const juce::String& optionName)
{
    for (const auto& id : Parameters::allIDs())
        if (optionName == id || optionName == dashedName (id))
            return id;
    return {};
}

juce::String optionForParameter (const juce::String& parameterID)
{
    return "--" + dashedName (parameterID);
}

ParsedValue parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto option = optionForParameter (parameter.getParameterID());
    const auto trimmed = text.trim();

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto word = trimmed.toLowerCase();
        if (word == "on" || word == "1" || word == "true")
            return { 1.0f, {} };
        if (word == "off" || word == "0" || word == "false")
            return { 0.0f, {} };
        return { 0.0f, option + ": \"" + text + "\" is not on or off" };
    }

    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        const auto& names = choice->choices;
        for (int i = 0; i < names.size(); ++i)
            if (trimmed.equalsIgnoreCase (names[i]))
                return { static_cast<float> (i), {} };
        if (const auto number = storednumbers::toFiniteDouble (trimmed); number && *number == std::floor (*number) && *number >= 0 && *number < names.size())
            return { static_cast<float> (*number), {} };
        return { 0.0f, option + ": \"" + text + "\" is not one of " + names.joinIntoString (", ")
                           + " (or 0-" + juce::String (names.size() - 1) + ")" };
    }

    const auto unit = parameter.getLabel();
    const auto& range = parameter.getNormalisableRange();
    auto numberText = trimmed;
    if (unit.isNotEmpty() && numberText.endsWithIgnoreCase (unit))
        numberText = numberText.dropLastCharacters (unit.length());
    const auto number = storednumbers::toFiniteDouble (numberText);
    if (! number)
        return { 0.0f, option + ": \"" + text + "\" is not a number of " + unit };
    if (*number < range.start || *number > range.end)
        return { 0.0f, option + ": " + trimmed + " is outside " + describeRange (range, unit) };
    return { static_cast<float> (*number), {} };
}

std::optional<int> findFactoryPreset (const juce::String& nameOrNumber)
{
    const auto trimmed = nameOrNumber.trim();
    for (int i = 0; i < kNumFactoryPresets; ++i)
    {
        // The names carry their number ("4. Pop Loud Air TP"); either form is taken.
        const juce::String name (kFactoryPresets[static_cast<size_t> (i)].name);
        if (trimmed.equalsIgnoreCase (name) || trimmed.equalsIgnoreCase (name.fromFirstOccurrenceOf (". ", false, false)))
            return i;
    }
    if (trimmed.containsOnly ("0123456789") && trimmed.isNotEmpty() && trimmed.length() <= 4)
        if (const int number = trimmed.getIntValue(); number >= 1 && number <= kNumFactoryPresets)
            return number - 1;
    return std::nullopt;
}

juce::String PluginSetup::applyTo (KRNimbraAudioProcessor& processor) const
{
    if (factoryPreset)
        applyFactoryPresetValues (processor.apvts, *factoryPreset);

    if (presetFile != juce::File() && ! PresetFile::load (processor, presetFile))
        return quotedPath (presetFile) + " is not a Nimbra preset file";

    for (const auto& [id, value] : values)
    {
        auto* parameter = processor.apvts.getParameter (id);
        if (parameter == nullptr)
            return "unknown parameter " + id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    return {};
}
