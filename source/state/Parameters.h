#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The plug-in's eight parameters: every other unit names them only through
// these, and reads their ranges, units, defaults and choices from this table.
namespace Parameters
{
    extern const juce::String gainID;
    extern const juce::String ceilingID;
    extern const juce::String releaseID;
    extern const juce::String attackID;
    extern const juce::String lookaheadID;
    extern const juce::String airID;
    extern const juce::String truePeakID;
    extern const juce::String modeID;

    extern const juce::String gainName;
    extern const juce::String ceilingName;
    extern const juce::String releaseName;
    extern const juce::String attackName;
    extern const juce::String lookaheadName;
    extern const juce::String airName;
    extern const juce::String truePeakName;
    extern const juce::String modeName;

    // A continuous parameter, set in steps of kStep.
    struct Range
    {
        const juce::String& id;
        const juce::String& name;
        float min, max, defaultValue;
        const char* unit;
    };
    inline constexpr float kStep = 0.1f;
    inline constexpr int kNumRanges = 5;
    // Gain, ceiling, release, attack and lookahead, in host order.
    const std::array<Range, kNumRanges>& ranges();

    inline constexpr bool kAirDefault = true;
    inline constexpr bool kTruePeakDefault = true;

    inline constexpr int kNumModes = 5;
    // The mode's choices, by index.
    const juce::StringArray& modeNames();

    // The IDs in host order.
    const juce::StringArray& allIDs();

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
}
