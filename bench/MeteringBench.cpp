#include "dsp/DspRoutines.h"
#include "processor/OutputMeter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    constexpr double kSampleRate = 48000.0;

    // One call of the metering step per host block, 48 kHz stereo.
    void meterBlock (benchmark::State& state)
    {
        const auto blockSize = static_cast<int> (state.range (0));
        juce::AudioBuffer<float> output (2, blockSize);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < blockSize; ++s)
                output.setSample (c, s, dist (rng));
        const std::vector<float> gain (static_cast<size_t> (blockSize), 0.9f);

        // The routines for this processor, as the plug-in selects them.
        lsp::dsp::init();
        OutputMeter meter;
        meter.prepare (kSampleRate);
        MeterValues values;

        // Fill the 3 s loudness window first, as in a running session.
        for (int filled = 0; filled < 3 * static_cast<int> (kSampleRate); filled += blockSize)
            meter.measure (output, 2, gain.data(), values);

        const juce::ScopedNoDenormals noDenormals;
        for (auto _ : state)
        {
            meter.measure (output, 2, gain.data(), values);
            benchmark::DoNotOptimize (values.shortTermLoudness.load());
        }
        // CPU time per second of audio: per_sample x 48000.
        state.counters["per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK (meterBlock)->Arg (64)->Arg (512);
