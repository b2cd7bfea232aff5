/*
 * Times four-times true-peak upsampling of one channel of noise for three block sizes, in a
 * program with its own main. The input is fixed before the loop and the same oversampler object
 * handles every iteration, so setup stays out of the timing and its state carries from block to
 * block.
 */
#include "dsp/DspRoutines.h"
#include "dsp/Oversampler.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    constexpr double kSampleRate = 48000.0;

    // Reports CPU time per input sample; times 48000 it is the CPU time per second of audio.
    void reportPerSample (benchmark::State& state, size_t samplesPerIteration)
    {
        state.counters["per_sample"] = benchmark::Counter (
            static_cast<double> (state.iterations() * samplesPerIteration),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void upsampleBlock (benchmark::State& state)
    {
        const auto blockSize = static_cast<size_t> (state.range (0));
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> input (blockSize);
        for (auto& x : input)
            x = dist (rng);
        // Four output samples for each input sample, to match the 4x mode chosen below; a mode
        // with a higher factor would need a larger buffer.
        std::vector<float> output (4 * blockSize);

        // The routines for this processor, as the plug-in selects them.
        lsp::dsp::init();
        lsp::dspu::Oversampler oversampler;
        oversampler.init();
        oversampler.set_sample_rate (static_cast<size_t> (kSampleRate));
        oversampler.set_mode (lsp::dspu::OversampleTruePeak4x);
        // Called after the rate and mode are set and before the first upsample.
        oversampler.update_settings();

        for (auto _ : state)
        {
            oversampler.upsample (output.data(), input.data(), blockSize);
            benchmark::DoNotOptimize (output.data());
            benchmark::ClobberMemory();
        }
        reportPerSample (state, blockSize);
    }
}

BENCHMARK (upsampleBlock)->Arg (64)->Arg (512)->Arg (4096);

BENCHMARK_MAIN();
