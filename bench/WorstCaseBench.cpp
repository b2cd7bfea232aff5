#include "BenchSignals.h"
#include "processor/PluginProcessor.h"
#include "state/Parameters.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>

// The whole processBlock, stereo, on the heaviest limiting we know of: long
// lookahead with full-length ramps on a low tone and a sweep driven 20 dB into
// the ceiling, and the fastest settings on driven white noise. Reports CPU time
// per second of audio and the slowest block as a share of its real-time budget.
namespace
{
    struct Case
    {
        const char* signal;
        int mode;
        float lookaheadMs, attackPercent, releasePercent;
    };

    // 20 Hz to 20 kHz, rising exponentially over the whole signal.
    std::vector<float> sweep (size_t n, double rate)
    {
        std::vector<float> v (n);
        const double seconds = static_cast<double> (n) / rate;
        const double k = std::log (1000.0) / seconds;
        for (size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            v[i] = static_cast<float> (std::sin (testsignals::kTwoPi * 20.0 * (std::exp (k * t) - 1.0) / k));
        }
        return v;
    }

    std::vector<float> makeSignal (const std::string& name, size_t n, double rate, unsigned seed)
    {
        if (name == "sine40Hz")
            return testsignals::sine (n, 40.0, rate, 1.0);
        if (name == "sweep")
            return sweep (n, rate);
        return testsignals::whiteNoise (n, 1.0f, seed);
    }

    void set (KRNimbraAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void worstCase (benchmark::State& state, Case c, double rate)
    {
        constexpr int blockSize = 512;
        KRNimbraAudioProcessor processor;
        set (processor, Parameters::gainID, 20.0f);
        set (processor, Parameters::ceilingID, -1.0f);
        set (processor, Parameters::modeID, static_cast<float> (c.mode));
        set (processor, Parameters::lookaheadID, c.lookaheadMs);
        set (processor, Parameters::attackID, c.attackPercent);
        set (processor, Parameters::releaseID, c.releasePercent);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        const auto length = static_cast<size_t> (rate * 10.0);
        const auto left = makeSignal (c.signal, length, rate, 1);
        const auto right = makeSignal (c.signal, length, rate, 2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        size_t offset = 0;
        double slowest = 0.0;
        for (auto _ : state)
        {
            buffer.copyFrom (0, 0, left.data() + offset, blockSize);
            buffer.copyFrom (1, 0, right.data() + offset, blockSize);
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            slowest = std::max (slowest, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            offset = offset + 2 * blockSize <= length ? offset + blockSize : 0;
        }
        state.counters["cpu_per_audio_s"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / rate,
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["slowest_block_of_budget"] = slowest / (blockSize / rate);
    }

    const int registered = [] {
        // The cases, and the modes whose ramps run to the peak at the
        // longest lookahead on a low tone, where every sample near a crest
        // would take a patch of its own.
        const std::pair<const char*, Case> cases[] = {
            { "Modern-20ms-100%", { "sine40Hz", 0, 20.0f, 100.0f, 100.0f } }, { "Modern-20ms-100%", { "sweep", 0, 20.0f, 100.0f, 100.0f } },
            { "Punch-2ms-1%", { "noise", 3, 2.0f, 1.0f, 1.0f } },
            { "Loud-20ms-100%", { "sine40Hz", 4, 20.0f, 100.0f, 100.0f } }, { "Punch-20ms-1%-100%", { "sine40Hz", 3, 20.0f, 1.0f, 100.0f } },
        };
        for (const auto& [label, c] : cases)
            for (double rate : { 48000.0, 96000.0 })
            {
                const std::string name = std::string ("worstCase/") + c.signal + "/" + label
                                       + "/+20dB/" + std::to_string (static_cast<int> (rate / 1000)) + "kHz";
                benchmark::RegisterBenchmark (name.c_str(), worstCase, c, rate)->Unit (benchmark::kMicrosecond)->MinTime (3.0);
            }
        return 0;
    }();
}
