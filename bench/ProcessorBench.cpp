#include "BenchSignals.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double kSampleRate = 48000.0;

    // The whole processBlock, 48 kHz stereo, true peak and Air on (the defaults),
    // a mix-like signal limited by a few dB; prepared with the block size it runs at.
    void processBlock (benchmark::State& state)
    {
        const auto blockSize = static_cast<int> (state.range (0));

        KRNimbraAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (kSampleRate, blockSize);
        processor.prepareToPlay (kSampleRate, blockSize);

        const size_t length = static_cast<size_t> (kSampleRate) * 4;
        const auto left = benchsignals::mixLike (length, kSampleRate, 1.5f, 1);
        const auto right = benchsignals::mixLike (length, kSampleRate, 1.5f, 2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        size_t offset = 0;
        for (auto _ : state)
        {
            buffer.copyFrom (0, 0, left.data() + offset, blockSize);
            buffer.copyFrom (1, 0, right.data() + offset, blockSize);
            processor.processBlock (buffer, midi);
            offset = offset + 2 * static_cast<size_t> (blockSize) <= length ? offset + static_cast<size_t> (blockSize) : 0;
        }
        state.counters["cpu_per_audio_s"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / kSampleRate,
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK (processBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
