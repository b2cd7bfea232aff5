#pragma once

#include "CodecCheck.h"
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
    // The ceiling asked for, and the one the render ran with (lower when
    // codec-safe rendering had to lower it).
    float requestedCeilingDb = 0.0f;
    float ceilingDb = 0.0f;
    std::vector<CodecResult> codecResults;
    juce::String warning;

    juce::String toText() const;
    juce::var toJson() const;
};

// Codec-safe rendering: the ceiling it settled on and whether every checked
// codec's decoded true peak holds the ceiling asked for.
struct CodecSafety
{
    bool asked = false;
    float requestedCeilingDb = 0.0f;
    float ceilingUsedDb = 0.0f;
    int renders = 0;
    bool met = false;
    // What could not be held, when not met.
    juce::String shortfall;
};

// What a job did: its tracks and, for an album, the album measured as one programme.
struct JobReport
{
    // Several tracks only in an album.
    std::vector<RenderReport> tracks;
    LoudnessFigures albumBefore;
    LoudnessFigures albumAfter;
    CodecSafety codecSafety;

    bool isAlbum() const { return tracks.size() > 1; }
    juce::String toText() const;
    // The tracks as an array; for an album, an object with the album and its tracks.
    juce::var toJson() const;
    // Whether the job's result falls short of a delivery check it was asked to hold.
    bool fallsShort() const { return codecSafety.asked && ! codecSafety.met; }
};
