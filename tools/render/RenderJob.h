#pragma once

#include "CodecCheck.h"
#include "OfflineRenderer.h"
#include "OutputFile.h"
#include "RenderReport.h"

#include <optional>

struct Track
{
    juce::File input;
    juce::File output; // must not be an input
};

// One input rendered to one output, or an album's tracks rendered with one
// input gain: the inputs measured, the gain searched when a loudness target is
// set (for an album, measured as one programme), the renders written, measured
// and, when asked, checked through lossy codecs, with the ceiling lowered
// until every codec's decoded true peak holds it.
struct RenderJob
{
    std::vector<Track> tracks;
    PluginSetup setup;
    int blockSize = 512;
    std::optional<SampleFormat> format;
    std::optional<double> targetLufs;
    // The delivery specification the target and ceiling came from, if any.
    juce::String targetName;
    std::vector<CodecSpec> codecs;
    bool codecSafe = false;
    // Only the inputs are measured; nothing is written.
    bool measureOnly = false;
    // The inputs' tags, broadcast chunk and cue points go into the outputs.
    bool keepMetadata = true;
    // How many of the tracks render at once.
    int threads = 1;
    // Called, from any of the job's threads, with the track, the pass's name and the fraction done.
    std::function<void (size_t track, const juce::String& pass, double fraction)> progress;
    // Called with each step of the work, for --verbose.
    std::function<void (const juce::String& step)> log;
    // Raised (by a signal, say) to abandon the job; nothing is written then.
    const std::atomic<bool>* stop = nullptr;

    // Codec-safe rendering lowers the ceiling by what the codecs' decoded true
    // peaks exceed, in the parameter's steps, at most this many renders.
    static constexpr int kMaxCodecSafeRenders = 10;
    // A render whose own true peak reads over the ceiling is made again with
    // the ceiling lowered by the excess, at most this many times.
    static constexpr int kMaxVerifyRenders = 2;

    // The option that asks for a true-peak ceiling (a delivery target, a codec
    // check, codec-safe rendering), if any: the render then runs with true peak on.
    juce::String truePeakAskedBy;

    // An error message (nothing is written then), or empty with the report filled in.
    juce::String run (JobReport& report) const;
};
