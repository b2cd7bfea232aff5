/*
 * Turns option text into parameter values and applies them to a processor. Parsed values gather in
 * a PluginSetup, which applyTo writes to the processor's parameter state in a fixed order: factory
 * preset, preset file, single values, then times in milliseconds. The order matters, because later
 * steps override earlier ones and the times need the final lookahead. RenderSettings::of reads the
 * values back from the processor, so they are what it holds rather than what was asked for.
 */
#include "PluginSetup.h"

#include "QuotedPath.h"
#include "processor/LimiterSettings.h"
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
    // Puts a dash before an upper-case letter and lowers it: "truePeak" becomes "true-peak".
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

    // Rounds to one decimal, then drops a trailing zero and a bare point: 24.0 becomes "24." and
    // then "24", while 0.5 stays.
    juce::String formatBound (float value)
    {
        return juce::String (value, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }
}

juce::String describeRange (const juce::NormalisableRange<float>& range, const juce::String& unit)
{
    return formatBound (range.start) + " to " + formatBound (range.end) + " " + unit;
}

// Takes the first ID that matches as it stands or dashed. The comparison is case-sensitive, and
// optionName comes without its leading dashes.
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
        // Names were tried first, so a choice whose name is itself a number is found by that name.
        // An index must be whole and counts from 0: with three choices 2 is taken, while 3 and 1.5
        // are refused.
        if (const auto number = storednumbers::toFiniteDouble (trimmed); number && *number == std::floor (*number) && *number >= 0 && *number < names.size())
            return { static_cast<float> (*number), {} };
        return { 0.0f, option + ": \"" + text + "\" is not one of " + names.joinIntoString (", ")
                           + " (or 0-" + juce::String (names.size() - 1) + ")" };
    }

    const auto unit = parameter.getLabel();
    const auto& range = parameter.getNormalisableRange();
    // Levels take any of the decibel units people write ("-1dB", "-1 dBTP").
    const auto units = unit.startsWith ("dB") ? juce::StringArray { "dBTP", "dBFS", "dB" } : juce::StringArray { unit };
    auto numberText = trimmed;
    // One unit at most comes off, with the spaces before it: "-1 dBTP" leaves "-1". An empty label
    // is skipped.
    for (const auto& accepted : units)
        if (accepted.isNotEmpty() && numberText.endsWithIgnoreCase (accepted))
        {
            numberText = numberText.dropLastCharacters (accepted.length()).trimEnd();
            break;
        }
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
    // Digits alone, so that "3x" is not read as 3, and at most four, so that the number cannot
    // overflow an int. Number 1 gives index 0.
    if (trimmed.containsOnly ("0123456789") && trimmed.isNotEmpty() && trimmed.length() <= 4)
        if (const int number = trimmed.getIntValue(); number >= 1 && number <= kNumFactoryPresets)
            return number - 1;
    return std::nullopt;
}

juce::String PluginSetup::applyTo (KRNimbraAudioProcessor& processor) const
{
    // An error stops the steps where they are, and what was applied by then stays in the
    // processor.
    if (factoryPreset)
        applyFactoryPresetValues (processor.apvts, *factoryPreset);

    if (presetFile != juce::File() && ! PresetFile::load (processor, presetFile))
        return quotedPath (presetFile) + " is not a Nimbra preset file";

    // setValueNotifyingHost takes a value from 0 to 1, so the real value is converted first. The
    // pointer is not checked here, so the ID must exist; the loop below makes sure of that before
    // it calls.
    const auto set = [&processor] (const juce::String& id, float value) {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    for (const auto& [id, value] : values)
    {
        if (processor.apvts.getParameter (id) == nullptr)
            return "unknown parameter " + id;
        set (id, value);
    }

    // Attack is a share of the lookahead, release of twice the lookahead.
    const float lookaheadMs = processor.apvts.getRawParameterValue (Parameters::lookaheadID)->load();
    // The lookahead is read after the presets and values above because they may change it. At 5
    // ms, an attack of 2 ms is 2 / 5 = 40 %, and a release of 2 ms is 2 / 10 = 20 %.
    const std::pair<const std::optional<float>&, float> timed[] = { { attackMs, lookaheadMs }, { releaseMs, 2.0f * lookaheadMs } };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& [ms, fullScaleMs] = timed[i];
        if (! ms)
            continue;
        const auto& id = i == 0 ? Parameters::attackID : Parameters::releaseID;
        const auto& range = processor.apvts.getParameter (id)->getNormalisableRange();
        const float percent = *ms / fullScaleMs * 100.0f;
        // The margin of 0.05 points admits a time at the very end of the range that the division
        // pushed slightly past it; jlimit below then brings it back to the bound.
        if (percent < range.start - 0.05f || percent > range.end + 0.05f)
            return optionForParameter (id) + ": " + juce::String (*ms, 2) + " ms is outside "
                   + juce::String (fullScaleMs * range.start / 100.0f, 2) + " to " + juce::String (fullScaleMs * range.end / 100.0f, 2)
                   + " ms at a lookahead of " + juce::String (lookaheadMs, 1) + " ms";
        set (id, juce::jlimit (range.start, range.end, percent));
    }
    return {};
}

float RenderSettings::attackMs() const
{
    return LimiterSettings::fromParameters (ceilingDb, lookaheadMs, attackPercent, releasePercent, mode).attackMs;
}

float RenderSettings::releaseMs() const
{
    return LimiterSettings::fromParameters (ceilingDb, lookaheadMs, attackPercent, releasePercent, mode).releaseMs;
}

juce::String RenderSettings::modeName() const
{
    return Parameters::modeNames()[mode];
}

RenderSettings RenderSettings::of (const KRNimbraAudioProcessor& processor, const PluginSetup& setup)
{
    const auto value = [&processor] (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); };
    RenderSettings settings;
    settings.factoryPreset = setup.factoryPreset;
    // A preset file is applied over the factory preset, so its name wins when both were given.
    if (setup.presetFile != juce::File())
        settings.presetName = setup.presetFile.getFileNameWithoutExtension();
    else if (setup.factoryPreset)
        settings.presetName = kFactoryPresets[static_cast<size_t> (*setup.factoryPreset)].name;
    settings.gainDb = value (Parameters::gainID);
    settings.ceilingDb = value (Parameters::ceilingID);
    settings.attackPercent = value (Parameters::attackID);
    settings.releasePercent = value (Parameters::releaseID);
    settings.lookaheadMs = value (Parameters::lookaheadID);
    settings.mode = static_cast<int> (value (Parameters::modeID));
    settings.air = value (Parameters::airID) >= 0.5f;
    settings.truePeak = value (Parameters::truePeakID) >= 0.5f;
    return settings;
}

ResolvedSettings resolveSettings (const PluginSetup& setup)
{
    // The processor lives for this call alone. After an error the settings are still read, but
    // show the state the failed setup left behind.
    KRNimbraAudioProcessor processor;
    ResolvedSettings resolved;
    resolved.error = setup.applyTo (processor);
    resolved.settings = RenderSettings::of (processor, setup);
    return resolved;
}
