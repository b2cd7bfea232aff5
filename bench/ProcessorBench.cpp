/*
 * Times the complete processor on ten seconds of material held in memory, once with Air on and
 * once with it off. Parameters are set first, then the processor is prepared, and the timed loop
 * feeds it successive blocks, returning to the start when the material runs out. The counter
 * reports CPU seconds per second of audio.
 */
#include "BenchSignals.h"
#include "processor/PluginProcessor.h"
#include "state/Parameters.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double kSampleRate = 48000.0;

    void set (KRNimbraAudioProcessor& processor, const juce::String& id, float value)
    {
        // Takes the value in the parameter's own units, such as dB, and converts it to the 0..1
        // range the host call expects. The id must exist, as the pointer is used unchecked.
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The whole processBlock, 48 kHz stereo, on what host_bench plays through
    // the built bundles: a music-like mix driven 8 dB into a -1 dB ceiling, true
    // peak on, Air on (the defaults) or off; prepared with the block size it runs at.
    void processBlock (benchmark::State& state, bool air)
    {
        const auto blockSize = static_cast<int> (state.range (0));

        KRNimbraAudioProcessor processor;
        set (processor, Parameters::gainID, 8.0f);
        set (processor, Parameters::ceilingID, -1.0f);
        set (processor, Parameters::airID, air ? 1.0f : 0.0f);
        processor.setRateAndBufferSizeDetails (kSampleRate, blockSize);
        processor.prepareToPlay (kSampleRate, blockSize);

        const size_t length = static_cast<size_t> (kSampleRate) * 10;
        const auto left = benchsignals::mixLike (length, kSampleRate, 1.0f, 1);
        const auto right = benchsignals::mixLike (length, kSampleRate, 1.0f, 2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        size_t offset = 0;
        for (auto _ : state)
        {
            // processBlock works in place, so every iteration needs fresh input; these two copies
            // are part of the measured time.
            buffer.copyFrom (0, 0, left.data() + offset, blockSize);
            buffer.copyFrom (1, 0, right.data() + offset, blockSize);
            processor.processBlock (buffer, midi);
            // Wraps before a block would run past the 480000 samples: with 512-sample blocks the
            // last offset used is 479232.
            offset = offset + 2 * static_cast<size_t> (blockSize) <= length ? offset + static_cast<size_t> (blockSize) : 0;
        }
        state.counters["cpu_per_audio_s"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / kSampleRate,
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK_CAPTURE (processBlock, defaults, true)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlock, airOff, false)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
