#pragma once

#include "TestSignals.h"
#include "processor/PluginProcessor.h"
#include "state/Parameters.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Drives a processor as a host would: layout, prepare, parameter changes, blocks.
class ProcessorHarness
{
public:
    explicit ProcessorHarness (int numChannels = 2)
        : processor (std::make_unique<KRNimbraAudioProcessor>()), channels (numChannels)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
    }

    void prepare (double sampleRate, int blockSize)
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    // Sets a parameter by its real value, as a host or the editor does.
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float get (const juce::String& id) const
    {
        return processor->apvts.getRawParameterValue (id)->load();
    }

    // Runs the channels' signals through in blocks whose sizes cycle through blockSizes.
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, std::vector<int> blockSizes)
    {
        auto output = input;
        const int total = static_cast<int> (input[0].size());
        juce::MidiBuffer midi;
        size_t which = 0;
        for (int offset = 0; offset < total;)
        {
            const int n = std::min (blockSizes[which++ % blockSizes.size()], total - offset);
            juce::AudioBuffer<float> buffer (channels, n);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input[static_cast<size_t> (c)].data() + offset, n);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, output[static_cast<size_t> (c)].data() + offset);
            offset += n;
        }
        return output;
    }

    // The same, lined up with the input: the latency flushed with silence at
    // the end and skipped at the start.
    std::vector<std::vector<float>> processAligned (std::vector<std::vector<float>> input, std::vector<int> blockSizes)
    {
        const auto latency = static_cast<size_t> (processor->getLatencySamples());
        for (auto& channel : input)
            channel.resize (channel.size() + latency, 0.0f);
        auto output = process (input, std::move (blockSizes));
        for (auto& channel : output)
            channel.erase (channel.begin(), channel.begin() + static_cast<std::ptrdiff_t> (latency));
        return output;
    }

    std::unique_ptr<KRNimbraAudioProcessor> processor;
    int channels;
};

// The threshold of the default ceiling (-0.1 dB).
inline const float kDefaultThreshold = juce::Decibels::decibelsToGain (-0.1f);

namespace signals
{
    using testsignals::whiteNoise;
    using testsignals::sine;
    using testsignals::quarterRateSine;

    inline float peakFrom (const std::vector<float>& v, size_t start)
    {
        float peak = 0.0f;
        for (size_t i = start; i < v.size(); ++i)
            peak = std::max (peak, std::fabs (v[i]));
        return peak;
    }
}
