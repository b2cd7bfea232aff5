#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Finds the input gain at which the output's integrated loudness meets a
// target, from measured renders only: the limiter makes loudness a monotonic
// but far from linear function of the gain.
struct LoudnessSearch
{
    double targetLufs = -14.0;
    double toleranceLu = 0.05;
    float minGainDb = -24.0f;
    float maxGainDb = 24.0f;
    float startGainDb = 0.0f;
    int maxRenders = 14;
};

struct LoudnessSearchResult
{
    bool reached = false;
    float gainDb = 0.0f;
    double loudnessLufs = 0.0;
    int renders = 0;
    // Why the target was not reached.
    juce::String error;
};

// measure renders at a gain and returns the output's integrated loudness.
LoudnessSearchResult findGainForLoudness (const LoudnessSearch& search, const std::function<double (float gainDb)>& measure);
