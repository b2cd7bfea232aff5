/*
 * Turns each processed output block into meter readings in the caller's MeterValues. measure()
 * works out RMS, gain reduction and true peak in turn, then loudness for stereo only. RMS sums and
 * the meters' histories carry over between blocks, so prepare() has to come first to set the rate
 * and window length.
 */
#include "processor/OutputMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
    float toDb (double level)
    {
        return level > 0.0 ? static_cast<float> (20.0 * std::log10 (level)) : OutputMeter::kFloorDb;
    }
}

void OutputMeter::prepare (double sampleRate)
{
    for (auto& meter : truePeakMeters)
        meter.prepare (sampleRate);
    loudnessMeter.prepare (sampleRate);
    rmsWindowSamples = static_cast<int> (0.1 * sampleRate);
    reset();
}

void OutputMeter::reset() noexcept
{
    for (auto& meter : truePeakMeters)
        meter.clear();
    loudnessMeter.clear();
    rmsSumSquares[0] = rmsSumSquares[1] = 0.0f;
    rmsSampleCount = 0;
}

void OutputMeter::measure (const juce::AudioBuffer<float>& output, int numChannels, const float* linkedGain, MeterValues& values)
{
    measureRms (output, numChannels, values);

    const int numSamples = output.getNumSamples();
    float smallestGain = 1.0f;
    if (numChannels > 0)
        for (int s = 0; s < numSamples; ++s)
            smallestGain = std::min (smallestGain, linkedGain[s]);
    // Gain 0.5 reads as about 6 dB of reduction. A gain of 0.000001 would give 120 and is held at
    // 100; zero takes the other branch because its logarithm is infinite.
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

    // Blocks are added whole, so the window can overrun: at 48 kHz it is 4800 samples, and blocks
    // of 512 publish after ten, averaging 5120. The zero test prevents 0/0 when both window and
    // count are zero.
    if (rmsSampleCount < rmsWindowSamples || rmsSampleCount == 0)
        return;

    // Both channels are published even for mono, where the second sum is still zero and reads
    // kFloorDb.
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
        values.truePeakDb[c] = toDb (truePeakMeters[static_cast<size_t> (c)].process (output.getReadPointer (c), numSamples));
}

void OutputMeter::measureLoudness (const juce::AudioBuffer<float>& output, MeterValues& values)
{
    loudnessMeter.process (output.getReadPointer (0), output.getReadPointer (1), static_cast<size_t> (output.getNumSamples()));
    // Between updates the last published loudness stays in place.
    if (loudnessMeter.take_update())
        values.shortTermLoudness = static_cast<float> (loudnessMeter.loudness());
}
