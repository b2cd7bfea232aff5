#pragma once

#include "MeterValues.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <vector>

// Measures each output block (RMS, true peak, gain reduction, short-term
// loudness) and publishes the results into MeterValues.
class OutputMeter
{
public:
    static constexpr float kFloorDb = -96.0f;
    static constexpr float kMaxReductionDb = 100.0f;

    OutputMeter() = default;
    ~OutputMeter();
    OutputMeter (const OutputMeter&) = delete;
    OutputMeter& operator= (const OutputMeter&) = delete;

    // Replaces the measurement states and zeroes the RMS window; the published values stay.
    void prepare (double sampleRate, int maxBlockSize);

    // Grows the interleaving buffer for a block longer than prepared.
    void ensureCapacity (int numSamples);

    // linkedGain holds one gain per output sample: the smallest of all channels'
    // curves, so its minimum is the largest reduction applied in the block.
    void measure (const juce::AudioBuffer<float>& output, int numChannels, const float* linkedGain, MeterValues& values);

private:
    void destroyStates();
    void measureRms (const juce::AudioBuffer<float>& output, int numChannels, MeterValues& values);
    void measureTruePeak (const juce::AudioBuffer<float>& output, int numChannels, MeterValues& values);
    void measureLoudness (const juce::AudioBuffer<float>& output, MeterValues& values);

    float rmsSumSquares[2] {};
    int rmsSampleCount = 0;
    int rmsWindowSamples = 0;
    ebur128_state* loudnessMeter = nullptr;
    ebur128_state* truePeakMeters[2] {};
    std::vector<float> interleavedBuffer;
    // libebur128 sums its whole 3 s window on every query, so the loudness is
    // read at most once per 100 ms of audio rather than on every block.
    int loudnessQueryInterval = 0;
    int samplesUntilLoudnessQuery = 0;
};
