#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lsp::dspu
{
    enum OversamplerMode : size_t
    {
        OversampleNone = 0,    // upsample() copies its input
        OversampleTruePeak4x = 15 // four times, read for true peaks (see TruePeakReading.h)
    };

    // Four-times upsampler for the true-peak sidechain: each quarter-sample
    // position is read by two interpolators, the larger magnitude kept, and the
    // crests between positions are refined. Its output is a reading of the
    // signal's peaks for the limiter, not a resampled signal. It lags the input
    // by get_latency() input samples.
    class Oversampler
    {
    public:
        // Input samples read per pass.
        static constexpr size_t kChunkSize = 256;

        Oversampler() = default;
        ~Oversampler() = default;
        Oversampler (const Oversampler&) = delete;
        Oversampler& operator= (const Oversampler&) = delete;

        // Allocates on first use only, then clears the interpolation history.
        void init();
        void set_sample_rate (size_t sr);
        void set_mode (OversamplerMode m);
        void update_settings();

        // Writes get_oversampling() * count samples; dst and src must not overlap.
        void upsample (float* dst, const float* src, size_t count);

        // Forgets the input seen so far; no allocation.
        void clear_history() noexcept;

        size_t get_latency() const noexcept;
        size_t get_oversampling() const noexcept;
        size_t get_oversampled_rate() const noexcept { return oversampled_rate; }

    private:
        enum UpdateFlags : uint8_t
        {
            FlagMode = 0x01,
            FlagSampleRate = 0x04,
            FlagAll = FlagMode | FlagSampleRate
        };

        // The last input samples, then the chunk being read.
        float* history = nullptr;
        // The last readings, then the chunk's; refining a point needs the next one.
        float* readings = nullptr;
        size_t mode = OversampleNone;
        size_t sample_rate = 0;
        uint8_t update_flags = FlagAll;
        size_t oversampled_rate = 0;
        std::unique_ptr<float[]> storage;
    };
}
