#pragma once

#include "AudioFiles.h"
#include "OfflineRenderer.h"
#include "RenderReport.h"

#include <optional>

// One input file rendered to one output file (which must not be the input):
// the input measured, the gain searched when a loudness target is set, the
// render written and measured.
struct RenderJob
{
    juce::File input;
    juce::File output;
    PluginSetup setup;
    int blockSize = 512;
    std::optional<SampleFormat> format;
    std::optional<double> targetLufs;
    // Called with the pass's name and the fraction done.
    std::function<void (const juce::String& pass, double fraction)> progress;
    // Raised (by a signal, say) to abandon the job; nothing is written then.
    const std::atomic<bool>* stop = nullptr;

    // An error message (nothing is written then), or empty with the report filled in.
    juce::String run (RenderReport& report) const;
};
