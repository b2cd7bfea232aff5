#include "FuzzSupport.h"

#include "dsp/Limiter.h"
#include "dsp/Oversampler.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <map>
#include <tuple>

// The limiting chain with random settings and random signals: the limiter's
// gain curve stays within [0, 1] and holds the aligned sidechain under its
// threshold, the oversampler stays finite, and the whole processor keeps its
// output finite and, for finite input, under the ceiling once its latency has
// passed. Signals run a few lookaheads: longer ones only repeat the work.
namespace
{
    std::vector<float> anySignal (FuzzedDataProvider& in, size_t length)
    {
        std::vector<float> signal (length);
        const bool wild = in.ConsumeBool();
        for (auto& x : signal)
            x = wild ? in.ConsumeFloatingPoint<float>() : in.ConsumeFloatingPointInRange (-64.0f, 64.0f);
        return signal;
    }

    bool allFinite (const std::vector<float>& signal)
    {
        return std::all_of (signal.begin(), signal.end(), [] (float x) { return std::isfinite (x); });
    }

    std::vector<int> anyBlockSizes (FuzzedDataProvider& in, int largest)
    {
        std::vector<int> sizes;
        for (int i = 0, n = in.ConsumeIntegralInRange<int> (1, 8); i < n; ++i)
            sizes.push_back (in.ConsumeIntegralInRange<int> (0, largest));
        sizes.push_back (std::max (1, largest / 2));
        return sizes;
    }

    // The limiter rates of 8 to 384 kHz hosts, four times those in true-peak mode.
    constexpr size_t kLimiterRates[] = { 8000, 44100, 48000, 96000, 192000, 384000, 768000, 1536000 };

    // One limiter per rate for the whole run, as a processor keeps its own:
    // sized once, cleared before each input.
    lsp::dspu::Limiter& limiterFor (size_t rate)
    {
        static auto* limiters = [] {
            auto* made = new std::array<lsp::dspu::Limiter, std::size (kLimiterRates)>();
            for (size_t i = 0; i < made->size(); ++i)
                (*made)[i].init (kLimiterRates[i], 20.0f);
            return made;
        }();
        const auto index = static_cast<size_t> (std::find (std::begin (kLimiterRates), std::end (kLimiterRates), rate) - std::begin (kLimiterRates));
        return (*limiters)[index];
    }

    void fuzzLimiter (FuzzedDataProvider& in)
    {
        const size_t rate = in.PickValueInArray (kLimiterRates);
        // The processor's ranges: lookahead 2-20 ms, attack and release 1-100 % of it and of twice it.
        const float lookahead = in.ConsumeFloatingPointInRange (2.0f, 20.0f);
        const float threshold = in.ConsumeFloatingPointInRange (0.01f, 1.0f);
        auto& limiter = limiterFor (rate);
        limiter.set_sample_rate (rate);
        limiter.set_threshold (threshold, true);
        limiter.set_lookahead (lookahead);
        limiter.set_attack (in.ConsumeFloatingPointInRange (0.01f, 1.0f) * lookahead);
        limiter.set_release (in.ConsumeFloatingPointInRange (0.01f, 1.0f) * 2.0f * lookahead);
        limiter.set_mode (static_cast<lsp::dspu::LimiterMode> (in.ConsumeIntegralInRange<int> (0, 11)));
        limiter.update_settings();
        limiter.clear();

        // A few lookaheads: what a patch can reach, and then the same again.
        const auto longest = std::min<size_t> (4 * limiter.get_lookahead() + 256, 8192);
        const auto sidechain = anySignal (in, in.ConsumeIntegralInRange<size_t> (0, longest));
        const auto sizes = anyBlockSizes (in, 4096);
        std::vector<float> gain (sidechain.size());
        for (size_t offset = 0, b = 0; offset < sidechain.size(); ++b)
        {
            const size_t n = std::min (static_cast<size_t> (sizes[b % sizes.size()]), sidechain.size() - offset);
            limiter.process (gain.data() + offset, sidechain.data() + offset, n);
            offset += n;
        }

        const size_t la = limiter.get_lookahead();
        const bool finite = allFinite (sidechain);
        for (size_t k = 0; k < gain.size(); ++k)
        {
            if (! (gain[k] >= 0.0f && gain[k] <= 1.0f))
                std::fprintf (stderr, "gain %g at %zu; rate %zu, lookahead %zu, threshold %g, mode %zu\n", static_cast<double> (gain[k]),
                              k, rate, la, static_cast<double> (threshold), limiter.get_mode());
            fuzzing::require (gain[k] >= 0.0f && gain[k] <= 1.0f, "gain within [0, 1]");
            if (finite && k >= la)
                fuzzing::require (std::fabs (sidechain[k - la]) * gain[k] <= threshold, "aligned sidechain under the threshold");
        }
    }

    void fuzzOversampler (FuzzedDataProvider& in)
    {
        lsp::dspu::Oversampler oversampler;
        oversampler.init();
        oversampler.set_sample_rate (48000);
        oversampler.set_mode (lsp::dspu::OversampleTruePeak4x);
        oversampler.update_settings();

        const auto input = anySignal (in, in.ConsumeIntegralInRange<size_t> (0, 4096));
        std::vector<float> output (4 * input.size());
        const auto sizes = anyBlockSizes (in, 2048);
        for (size_t offset = 0, b = 0; offset < input.size(); ++b)
        {
            const size_t n = std::min (static_cast<size_t> (sizes[b % sizes.size()]), input.size() - offset);
            oversampler.upsample (output.data() + 4 * offset, input.data() + offset, n);
            offset += n;
        }

        // Finite input within a float's reach stays finite: the kernel's gain is small.
        const bool bounded = std::all_of (input.begin(), input.end(), [] (float x) { return std::fabs (x) <= 1e30f; });
        if (bounded)
            fuzzing::require (allFinite (output), "finite upsampled output");
    }

    // A processor per rate, channel count and prepared block size, prepared
    // once and reset before each input: a reset is a fresh prepare without the
    // allocations (the processor tests hold it to that).
    ProcessorHarness& processorFor (double rate, int channels, int prepared)
    {
        static std::map<std::tuple<double, int, int>, ProcessorHarness*> processors;
        auto*& h = processors[{ rate, channels, prepared }];
        if (h == nullptr)
        {
            h = new ProcessorHarness (channels);
            h->prepare (rate, prepared);
        }
        return *h;
    }

    void fuzzProcessor (FuzzedDataProvider& in)
    {
        const double rates[] = { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
        const double rate = in.PickValueInArray (rates);
        const int prepared = in.ConsumeBool() ? 512 : 16;
        auto& h = processorFor (rate, in.ConsumeBool() ? 2 : 1, prepared);
        for (const auto& id : Parameters::allIDs())
            h.processor->apvts.getParameter (id)->setValueNotifyingHost (in.ConsumeProbability<float>());
        h.processor->reset();

        // The latency and some audio after it, where the ceiling holds; at the
        // highest rate and longest lookaheads only the latency.
        std::vector<std::vector<float>> input;
        const auto longest = std::min<size_t> (static_cast<size_t> (h.processor->getLatencySamples()) + 1024, 4096);
        const auto length = in.ConsumeIntegralInRange<size_t> (0, longest);
        for (int c = 0; c < h.channels; ++c)
            input.push_back (anySignal (in, length));
        // Blocks up to twice the prepared size: hosts send longer ones than they announce.
        const auto sizes = anyBlockSizes (in, 2 * prepared);
        if (length == 0)
            return;

        const auto out = h.process (input, sizes);
        const bool finite = std::all_of (input.begin(), input.end(), allFinite);
        fuzzing::requireFiniteAndUnder (out, finite ? static_cast<size_t> (h.processor->getLatencySamples()) : length,
                                        fuzzing::ceilingThreshold (h));
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);
    switch (in.ConsumeIntegralInRange<int> (0, 2))
    {
        case 0: fuzzLimiter (in); break;
        case 1: fuzzOversampler (in); break;
        default: fuzzProcessor (in); break;
    }
    return 0;
}
