/*
 * Registers one benchmark for each combination of signal, mode, time setting and block size before
 * main runs: 4 x 5 x 2 x 2 = 80 in all. Each run builds its one-second signal, times the limiter
 * in the library's loop, then sends the same signal once through the reference and once through
 * the fast limiter to get the speed-up. One configure template serves both types, so their
 * settings cannot drift apart.
 */
#include "BenchSignals.h"
#include "dsp/Limiter.h"
#include "reference/ReferenceLimiter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

// The limiter alone at the true-peak rate (192 kHz, one channel), fed in calls
// of four times the host block. Reports CPU time per second of audio, and the
// speed-up over the plain reference limiter on the same audio in the same run.
namespace
{
    constexpr size_t kRate = 192000;
    constexpr float kThreshold = 0.98855f;

    struct Case
    {
        // A bare pointer is enough here because the names are string literals, which outlive the
        // registered benchmarks that hold copies of the Case.
        const char* signal;
        lsp::dspu::LimiterMode mode;
        float lookaheadMs, attackPercent, releasePercent;
    };

    std::vector<float> makeSignal (const std::string& name)
    {
        const size_t n = kRate; // one second
        if (name == "light")
            return benchsignals::mixLike (n, kRate, 1.06f, 1);
        if (name == "noise+20dB")
            return benchsignals::whiteNoise (n, 10.0f, 2);
        if (name == "steady+60dB")
        {
            // Deep, steady overload with the ripple of an oversampled sidechain:
            // each frame's loudest sample must settle the whole frame.
            auto v = benchsignals::whiteNoise (n, 1e-3f, 4);
            // 944 / 0.98855 is about 955, or 59.6 dB above the threshold. Floats near 944 are
            // spaced about 0.00006 apart, so a ripple of the order of 0.001 survives the addition.
            for (auto& x : v)
                x += 944.0f;
            return v;
        }
        return benchsignals::mixLike (n, kRate, 10.0f, 3); // "mix+20dB"
    }

    template <typename L>
    void configure (L& limiter, const Case& c)
    {
        limiter.init (kRate, 20.0f);
        limiter.set_sample_rate (kRate);
        limiter.set_threshold (kThreshold, true);
        limiter.set_lookahead (c.lookaheadMs);
        // Attack and release scale with the lookahead, and release gets twice the span: 5 ms at
        // 100 % gives 5 ms and 10 ms, while 2 ms at 1 % gives 0.02 ms and 0.04 ms.
        limiter.set_attack (c.attackPercent * 0.01f * c.lookaheadMs);
        limiter.set_release (c.releasePercent * 0.01f * c.lookaheadMs * 2.0f);
        limiter.set_mode (c.mode);
        limiter.update_settings();
    }

    template <typename L>
    double secondsToProcess (const Case& c, const std::vector<float>& input, size_t call)
    {
        L limiter;
        configure (limiter, c);
        std::vector<float> gain (call);
        const auto start = std::chrono::steady_clock::now();
        // A tail shorter than one call is dropped: with call = 2048, 93 calls cover 190464 of the
        // 192000 samples. Both limiters skip the same tail, so their ratio is unaffected.
        for (size_t offset = 0; offset + call <= input.size(); offset += call)
            limiter.process (gain.data(), input.data() + offset, call);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void limiterBench (benchmark::State& state, Case c, size_t hostBlock)
    {
        const auto input = makeSignal (c.signal);
        const size_t call = 4 * hostBlock;
        lsp::dspu::Limiter limiter;
        configure (limiter, c);
        std::vector<float> gain (call);
        size_t offset = 0;
        for (auto _ : state)
        {
            limiter.process (gain.data(), input.data() + offset, call);
            // Moves on only if another full call fits, otherwise starts again at 0. With call =
            // 2048 the last offset used is 188416. The limiter's state carries over the jump.
            offset = (offset + call + call <= input.size()) ? offset + call : 0;
            benchmark::DoNotOptimize (gain.data());
        }
        state.counters["cpu_per_audio_s"] = benchmark::Counter (
            static_cast<double> (state.iterations() * call) / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

        // Runs after the timed loop, so neither pass adds to the benchmark's own time.
        const double plain = secondsToProcess<reference::Limiter> (c, input, call);
        const double fast = secondsToProcess<lsp::dspu::Limiter> (c, input, call);
        state.counters["speedup"] = plain / fast;
    }

    const char* modeName (lsp::dspu::LimiterMode m)
    {
        switch (m)
        {
            case lsp::dspu::CubicFlat: return "Modern";
            case lsp::dspu::CubicPointed: return "Classic";
            case lsp::dspu::ExpFlat: return "Warm";
            case lsp::dspu::ExpPointed: return "Punch";
            default: return "Loud";
        }
    }

    const int registered = [] {
        const lsp::dspu::LimiterMode modes[] = { lsp::dspu::CubicFlat, lsp::dspu::CubicPointed, lsp::dspu::ExpFlat,
                                                 lsp::dspu::ExpPointed, lsp::dspu::LinearPointed };
        for (const char* signal : { "light", "noise+20dB", "mix+20dB", "steady+60dB" })
            for (auto mode : modes)
                for (bool fastTimes : { false, true })
                    for (size_t block : { size_t { 512 }, size_t { 2048 } })
                    {
                        const Case c { signal, mode, fastTimes ? 2.0f : 5.0f, fastTimes ? 1.0f : 100.0f, fastTimes ? 1.0f : 100.0f };
                        const std::string name = std::string ("limiter/") + signal + "/" + modeName (mode)
                                               + (fastTimes ? "/2ms-1%" : "/defaults") + "/block" + std::to_string (block);
                        benchmark::RegisterBenchmark (name.c_str(), limiterBench, c, block)->Unit (benchmark::kMicrosecond);
                    }
        return 0;
    }();
}
