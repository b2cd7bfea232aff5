#pragma once

#include "LoudnessAnalyser.h"

#include <juce_core/juce_core.h>

// What one render did, for the terminal or as JSON.
struct RenderReport
{
    juce::File input;
    juce::File output;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthInSamples = 0;
    int latencySamples = 0;
    float inputGainDb = 0.0f;
    LoudnessFigures before;
    LoudnessFigures after;
    float maxGainReductionDb = 0.0f;

    juce::String toText() const;
    juce::var toJson() const;
};
