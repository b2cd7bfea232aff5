/*
 * Builds the help for parameter options from the plug-in's own parameter layout, held in a value
 * tree state on a processor whose overrides do nothing. Lookups and help text read that same
 * state, so ranges, choices and defaults come from the layout rather than from a second list.
 */
#include "ParameterTable.h"

#include "PluginSetup.h"
#include "state/Parameters.h"

ParameterTable::ParameterTable()
    : state (*this, nullptr, "PARAMETERS", Parameters::createParameterLayout())
{
}

juce::RangedAudioParameter* ParameterTable::find (const juce::String& id)
{
    return state.getParameter (id);
}

juce::String ParameterTable::describeOptions()
{
    juce::String text;
    for (const auto& id : Parameters::allIDs())
    {
        const auto* parameter = find (id);
        juce::String values;
        // Switches and choices are recognised by type first; what remains is described by its
        // numeric range.
        if (dynamic_cast<const juce::AudioParameterBool*> (parameter) != nullptr)
            values = "on|off";
        else if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter))
            values = choice->choices.joinIntoString ("|") + " (or 0-" + juce::String (choice->choices.size() - 1) + ")";
        else
            values = describeRange (parameter->getNormalisableRange(), parameter->getLabel());

        const auto option = "  " + optionForParameter (id) + " VALUE";
        text << option.paddedRight (' ', 24) << parameter->getName (64) << ": " << values
             << ", default " << parameter->getText (parameter->getDefaultValue(), 64) << "\n";
    }
    return text;
}
