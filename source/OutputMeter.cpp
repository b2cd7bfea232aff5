/*
 * Turns each output block into meter readings, with libebur128 doing the true peak and loudness
 * work. prepare must run first, as it creates the library states and sizes the buffer; measure
 * then takes RMS, gain reduction, true peak and, for stereo only, short-term loudness. RMS sums,
 * loudness history and the query countdown live in members, so those readings span several blocks,
 * while gain reduction and true peak describe the current block.
 */
#include "OutputMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Returns null when libebur128 cannot create the state, which the measuring methods check for.
    // Map entries are assigned in list order, so { LEFT, RIGHT } makes index 0 left and index 1
    // right.
    ebur128_state* makeState (unsigned channels, double sampleRate, int mode, std::initializer_list<int> channelMap)
    {
        auto* state = ebur128_init (channels, static_cast<unsigned long> (sampleRate), mode);
        if (state == nullptr || state->channels == 0)
            return state;

        unsigned index = 0;
        for (int channel : channelMap)
            ebur128_set_channel (state, index++, channel);
        return state;
    }
}

OutputMeter::~OutputMeter()
{
    destroyStates();
}

// ebur128_destroy also nulls the pointer it is given, so this can run repeatedly, from prepare and
// again from the destructor.
void OutputMeter::destroyStates()
{
    for (auto*& state : truePeakMeters)
        if (state != nullptr)
            ebur128_destroy (&state);
    if (loudnessMeter != nullptr)
        ebur128_destroy (&loudnessMeter);
}

void OutputMeter::prepare (double sampleRate, int maxBlockSize)
{
    destroyStates();
    truePeakMeters[0] = makeState (1, sampleRate, EBUR128_MODE_TRUE_PEAK, { EBUR128_LEFT });
    truePeakMeters[1] = makeState (1, sampleRate, EBUR128_MODE_TRUE_PEAK, { EBUR128_RIGHT });
    loudnessMeter = makeState (2, sampleRate, EBUR128_MODE_S, { EBUR128_LEFT, EBUR128_RIGHT });

    interleavedBuffer.resize (static_cast<size_t> (2 * std::max (1, maxBlockSize)));
    // 100 ms of audio: 4800 samples at 48 kHz.
    rmsWindowSamples = static_cast<int> (0.1 * sampleRate);
    rmsSumSquares[0] = rmsSumSquares[1] = 0.0f;
    rmsSampleCount = 0;

    loudnessQueryInterval = static_cast<int> (0.1 * sampleRate);
    // Zero makes the first stereo block publish a loudness instead of waiting out an interval.
    samplesUntilLoudnessQuery = 0;
}

// Must precede measure for any block longer than prepared, because measureLoudness writes two
// floats per frame without checking the size. Growing allocates memory.
void OutputMeter::ensureCapacity (int numSamples)
{
    const auto needed = static_cast<size_t> (2 * numSamples);
    if (interleavedBuffer.size() < needed)
        interleavedBuffer.resize (needed);
}

void OutputMeter::measure (const juce::AudioBuffer<float>& output, int numChannels, const float* linkedGain, MeterValues& values)
{
    measureRms (output, numChannels, values);

    const int numSamples = output.getNumSamples();
    // Starting at unity means gains above 1 count as no reduction.
    float smallestGain = 1.0f;
    if (numChannels > 0)
        for (int s = 0; s < numSamples; ++s)
            smallestGain = std::min (smallestGain, linkedGain[s]);
    // A gain of 0.5 gives about 6 dB; 0.000001 would give 120 and is capped at 100. Zero has no
    // finite logarithm, so it takes the cap directly.
    const float reduction = smallestGain > 0.0f ? -std::max (20.0f * std::log10 (smallestGain), -kMaxReductionDb)
                                                : kMaxReductionDb;
    values.gainReductionDb[0] = reduction;
    values.gainReductionDb[1] = reduction;

    measureTruePeak (output, numChannels, values);
    if (numChannels == 2)
        measureLoudness (output, values);
}

void OutputMeter::measureRms (const juce::AudioBuffer<float>& output, int numChannels, MeterValues& values)
{
    const int numSamples = output.getNumSamples();
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        const float* samples = output.getReadPointer (c);
        float sum = 0.0f;
        for (int s = 0; s < numSamples; ++s)
            sum += samples[s] * samples[s];
        rmsSumSquares[c] += sum;
    }
    rmsSampleCount += numSamples;

    // The window closes only on a block boundary: with 512-sample blocks at 48 kHz it ends after
    // ten blocks, 5120 samples, hence the division by the actual count. The zero test prevents
    // dividing by zero when the window length is 0.
    if (rmsSampleCount < rmsWindowSamples || rmsSampleCount == 0)
        return;

    // Both channels are published even for mono, where the unfed second one reads the floor.
    for (int c = 0; c < 2; ++c)
    {
        const float rms = std::sqrt (rmsSumSquares[c] / static_cast<float> (rmsSampleCount));
        values.outputRmsDb[c] = rms > 0.0f ? 20.0f * std::log10 (rms) : kFloorDb;
        rmsSumSquares[c] = 0.0f;
    }
    rmsSampleCount = 0;
}

void OutputMeter::measureTruePeak (const juce::AudioBuffer<float>& output, int numChannels, MeterValues& values)
{
    const auto numSamples = static_cast<size_t> (output.getNumSamples());
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        auto* state = truePeakMeters[c];
        if (state == nullptr)
            continue;

        ebur128_add_frames_float (state, output.getReadPointer (c), numSamples);
        double peak = 0.0;
        // Returns the peak of the latest add call only, so the reading can fall again from block
        // to block.
        const bool ok = ebur128_prev_true_peak (state, 0, &peak) == EBUR128_SUCCESS;
        values.truePeakDb[c] = ok && peak > 0.0 ? static_cast<float> (20.0 * std::log10 (peak)) : kFloorDb;
    }
}

void OutputMeter::measureLoudness (const juce::AudioBuffer<float>& output, MeterValues& values)
{
    if (loudnessMeter == nullptr)
        return;

    const int numSamples = output.getNumSamples();
    const float* left = output.getReadPointer (0);
    const float* right = output.getReadPointer (1);
    for (int s = 0; s < numSamples; ++s)
    {
        interleavedBuffer[static_cast<size_t> (2 * s)] = left[s];
        interleavedBuffer[static_cast<size_t> (2 * s + 1)] = right[s];
    }
    ebur128_add_frames_float (loudnessMeter, interleavedBuffer.data(), static_cast<size_t> (numSamples));

    // Every block is fed to the meter, but only some trigger a query: from 4800, blocks of 512
    // reach -320 on the tenth.
    samplesUntilLoudnessQuery -= numSamples;
    if (samplesUntilLoudnessQuery > 0)
        return;
    samplesUntilLoudnessQuery = loudnessQueryInterval;

    double lufs = kFloorDb;
    ebur128_loudness_shortterm (loudnessMeter, &lufs);
    values.shortTermLoudness = static_cast<float> (lufs);
}
