#pragma once

#include "CodecCheck.h"
#include "LoudnessAnalyser.h"
#include "PluginSetup.h"

#include <juce_core/juce_core.h>

#include <optional>

// Samples of an input that are not numbers (NaN or infinite): the measures
// leave them out, and the plug-in plays them as silence.
struct NonFiniteSamples
{
    juce::int64 count = 0;
    juce::int64 firstPosition = -1;
};

// What one render did (or, measuring only, what its input holds), for the
// terminal or as JSON.
struct RenderReport
{
    juce::File input;
    juce::File output;
    // Empty when rendered; why not, when the track failed.
    juce::String error;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthInSamples = 0;
    int latencySamples = 0;
    NonFiniteSamples nonFinite;
    LoudnessFigures before;
    // Absent when the input was only measured.
    std::optional<LoudnessFigures> after;
    float maxGainReductionDb = 0.0f;
    RenderSettings settings;
    // The ceiling asked for; settings.ceilingDb is the one the render ran with
    // (lower when the render was verified over it, or codec-safe rendering
    // lowered it).
    float requestedCeilingDb = 0.0f;
    std::vector<CodecResult> codecResults;
    // What the renderer changed on its own account, and what the user should know.
    juce::StringArray notes;
    juce::StringArray warnings;
    // The loudness target, and the delivery specification it came from, if any.
    std::optional<double> targetLufs;
    juce::String targetName;

    bool failed() const { return error.isNotEmpty(); }
    // The output's peak in the ceiling's own terms: true peak, or sample peak with true peak off.
    double peakAgainstTheCeiling() const;
    juce::String toText() const;
    juce::var toJson() const;
    // The settings as the JSON report gives them.
    juce::var settingsJson() const;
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
    // What could not be held, when not met: which codec of which track stays
    // over and by how much, and a loudness that would pass.
    juce::String shortfall;
    std::optional<double> suggestedLufs;
};

// The renders a job made, each of all its tracks, by kind: those of the
// loudness target's gain search (measured, not written), and the limited
// renders written, of which some were codec-checked and some made again
// because the one before read over its own ceiling.
struct RenderCounts
{
    int gainSearch = 0;
    int limited = 0;
    int codecChecked = 0;
    int madeAgain = 0;

    juce::String toText() const;
    juce::var toJson() const;
};

// What a job did: its tracks and, for an album, the album measured as one programme.
struct JobReport
{
    // Several tracks only in an album.
    std::vector<RenderReport> tracks;
    bool album = false;
    LoudnessFigures albumBefore;
    LoudnessFigures albumAfter;
    CodecSafety codecSafety;
    RenderCounts renders;

    // Whether the job's result falls short of a promise it was asked to keep:
    // a codec-safe ceiling, or its own ceiling.
    bool fallsShort() const;
    juce::String toText() const;
    // The album as one programme, or a void var when this is no album.
    juce::var albumJson() const;
    // Each track as its own object, with what applies to the job.
    juce::Array<juce::var> trackJson() const;
};

// dB figures as the reports print them, to 0.01 dB.
juce::String decibels (double value, const juce::String& unit, bool withPlus = true);
double roundedToHundredths (double value);
// "-1.0 dBTP"
juce::String ceilingText (double db, const juce::String& unit);

// Whether a peak is over a ceiling as the reports print it: every verdict of
// over, and the renders made again because of one, follow the figure the user
// reads, so that "over" is never a rounding artefact and "at" never hides one.
bool readsOver (double peakDb, double ceilingDb);
