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
    std::vector<CodecSpec> codecs;
    bool codecSafe = false;
    // How many of the tracks render at once.
    int threads = 1;
    // Called, from any of the job's threads, with the track, the pass's name and the fraction done.
    std::function<void (size_t track, const juce::String& pass, double fraction)> progress;
    // Raised (by a signal, say) to abandon the job; nothing is written then.
    const std::atomic<bool>* stop = nullptr;

    // Each ceiling codec-safe rendering tries is 0.1 dB under the last.
    static constexpr int kMaxCodecSafeRenders = 10;

    // An error message (nothing is written then), or empty with the report filled in.
    juce::String run (JobReport& report) const;
};
