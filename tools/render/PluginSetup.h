#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

class KRNimbraAudioProcessor;

// The parameter values a render starts from: a factory preset, then a preset
// file, then single values, each overriding what came before.
struct PluginSetup
{
    std::optional<int> factoryPreset;
    juce::File presetFile;
    // Real values (dB, %, ms, 0/1, mode index) by parameter ID.
    std::map<juce::String, float> values;

    // Applies the setup to a processor that has not been prepared yet. Returns
    // an error message, or an empty string.
    juce::String applyTo (KRNimbraAudioProcessor& processor) const;
};

// Turns an option's text into a real parameter value: numbers with or without
// the unit ("-1", "-1dBTP", "5 ms"), "on"/"off" for the switches, a choice's
// name or index. The error names the option and what it accepts.
struct ParsedValue
{
    float value = 0.0f;
    juce::String error;
};

ParsedValue parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text);

// The parameter an option names: its ID ("truePeak") or the ID in dashed
// lower case ("true-peak"); empty when it names none.
juce::String parameterIDForOption (const juce::String& optionName);
juce::String optionForParameter (const juce::String& parameterID);

// "-24 to 24 dB"
juce::String describeRange (const juce::NormalisableRange<float>& range, const juce::String& unit);

// A factory preset by name (case-insensitive, with or without its number) or 1-based number.
std::optional<int> findFactoryPreset (const juce::String& nameOrNumber);
