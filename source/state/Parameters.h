#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's eight parameters: every other unit names them only through these.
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

    // The IDs in host order.
    const juce::StringArray& allIDs();

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
}
