#pragma once

#include "dsp/ShortTermLoudness.h"
#include "dsp/TruePeakMeter.h"
#include "processor/MeterValues.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Measures each output block (RMS, true peak, gain reduction, short-term
// loudness) and publishes the results into MeterValues.
class OutputMeter
{
public:
    static constexpr float kFloorDb = -96.0f;
    static constexpr float kMaxReductionDb = 100.0f;

    // Clears the measurement history and zeroes the RMS window; the published values stay.
    void prepare (double sampleRate);
    // The same, at the prepared rate and without allocating.
    void reset() noexcept;

    // linkedGain holds one gain per output sample: the smallest of all channels'
    // curves, so its minimum is the largest reduction applied in the block.
    void measure (const juce::AudioBuffer<float>& output, int numChannels, const float* linkedGain, MeterValues& values);

private:
    void measureRms (const juce::AudioBuffer<float>& output, int numChannels, MeterValues& values);
    void measureTruePeak (const juce::AudioBuffer<float>& output, int numChannels, MeterValues& values);
    void measureLoudness (const juce::AudioBuffer<float>& output, MeterValues& values);

    float rmsSumSquares[2] {};
    int rmsSampleCount = 0;
    int rmsWindowSamples = 0;
    std::array<lsp::dspu::TruePeakMeter, 2> truePeakMeters;
    lsp::dspu::ShortTermLoudness loudnessMeter;
};
