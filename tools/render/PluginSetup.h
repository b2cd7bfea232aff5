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
    // Attack and release given in milliseconds: they become the parameters'
    // percentages of the lookahead the rest of the setup leaves.
    std::optional<float> attackMs;
    std::optional<float> releaseMs;

    // Applies the setup to a processor that has not been prepared yet. Returns
    // an error message, or an empty string.
    juce::String applyTo (KRNimbraAudioProcessor& processor) const;
};

// The values a render ran with, as the processor holds them once presets and
// options are applied and snapped to the parameters' steps.
struct RenderSettings
{
    // The factory preset's index, when one was given, and the preset's name
    // (a factory preset's or a preset file's).
    std::optional<int> factoryPreset;
    juce::String presetName;
    float gainDb = 0.0f;
    float ceilingDb = 0.0f;
    float attackPercent = 0.0f;
    float releasePercent = 0.0f;
    float lookaheadMs = 0.0f;
    int mode = 0;
    bool air = false;
    bool truePeak = false;

    float attackMs() const;
    float releaseMs() const;
    juce::String modeName() const;
    // With true peak off the ceiling holds sample peaks only.
    juce::String ceilingUnit() const { return truePeak ? "dBTP" : "dBFS"; }

    static RenderSettings of (const KRNimbraAudioProcessor& processor, const PluginSetup& setup);
};

// The settings a setup gives, or the error that stops it.
struct ResolvedSettings
{
    RenderSettings settings;
    juce::String error;
};

ResolvedSettings resolveSettings (const PluginSetup& setup);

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
