#pragma once

#include "PluginSetup.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

// Streams a file through the plug-in's own processor as a host would, in
// blocks of one size, and hands on the output lined up with the input: the
// latency is skipped at the start and flushed with silence at the end, so the
// output is exactly as long as the input.
class OfflineRenderer
{
public:
    // The sink may change the block (to what a file holds, say).
    using Sink = std::function<void (juce::AudioBuffer<float>& block, int numSamples)>;
    using Progress = std::function<void (double fraction)>;

    OfflineRenderer (PluginSetup setup, int blockSize);

    struct Result
    {
        juce::String error;
        // The largest gain reduction the limiter applied, in positive dB.
        float maxGainReductionDb = 0.0f;
        int latencySamples = 0;
        // What the render ran with, after presets and options.
        RenderSettings settings;
    };

    // A raised stop flag ends the render early with an error.
    Result render (juce::AudioFormatReader& reader, const Sink& sink, const Progress& progress = {},
                   const std::atomic<bool>* stop = nullptr) const;

private:
    PluginSetup setup;
    int blockSize;
};
