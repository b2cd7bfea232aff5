/*
 * Times the Air stage on stereo noise at 48 kHz, switched on and switched off, next to a
 * hand-written FIR loop that serves as a yardstick. Each benchmark takes its block size from the
 * registered argument, fills one buffer before timing starts and hands the number of processed
 * samples to a shared counter. The per-sample figures can therefore be compared across block
 * sizes.
 */
#include "air/AirFilter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    constexpr double kSampleRate = 48000.0;

    juce::AudioBuffer<float> noiseBlock (int channels, int samples)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < samples; ++s)
                buffer.setSample (c, s, dist (rng));
        return buffer;
    }

    void reportPerSample (benchmark::State& state, int samplesPerIteration)
    {
        // kIsRate divides the count by the measured time and kInvert flips the result, which gives
        // seconds per sample: 1000 iterations of 512 samples in 10 ms read as about 19.5 ns. A
        // stereo pair counts as one sample.
        state.counters["per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * samplesPerIteration,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // The Air step as the processor runs it, stereo: with Air on, partitioned
    // FFT convolution; with Air off, a delay line.
    void airStep (benchmark::State& state, bool on)
    {
        const auto blockSize = static_cast<int> (state.range (0));
        AirFilter air;
        air.prepare (kSampleRate, blockSize, 2);
        auto buffer = noiseBlock (2, blockSize);
        for (auto _ : state)
        {
            air.process (buffer, 2, on);
            benchmark::ClobberMemory();
        }
        reportPerSample (state, blockSize);
    }

    // For comparison: the same 512-tap FIR as a plain time-domain convolution, stereo.
    void directConvolution (benchmark::State& state)
    {
        const auto blockSize = static_cast<int> (state.range (0));
        const size_t taps = air::firLengthFor (kSampleRate);
        std::vector<float> h (taps, 0.001f);
        std::vector<float> history (2 * (taps + static_cast<size_t> (blockSize)), 0.0f);
        auto buffer = noiseBlock (2, blockSize);
        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
            {
                float* line = history.data() + static_cast<size_t> (c) * (taps + static_cast<size_t> (blockSize));
                // Each channel's line holds taps old samples followed by the current block.
                // Sliding by blockSize keeps the newest taps samples in front, and std::copy
                // allows the overlap because it moves data towards the start. The block must be
                // copied in before out overwrites the same buffer.
                std::copy (line + blockSize, line + taps + static_cast<size_t> (blockSize), line);
                std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize, line + taps);
                float* out = buffer.getWritePointer (c);
                for (int s = 0; s < blockSize; ++s)
                {
                    float sum = 0.0f;
                    for (size_t k = 0; k < taps; ++k)
                        sum += h[k] * line[taps + static_cast<size_t> (s) - k];
                    out[s] = sum;
                }
            }
            benchmark::ClobberMemory();
        }
        reportPerSample (state, blockSize);
    }
}

BENCHMARK_CAPTURE (airStep, on, true)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (airStep, off, false)->Arg (64)->Arg (512);
BENCHMARK (directConvolution)->Arg (512);
