#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lsp::dspu
{
    enum OversamplerMode : size_t
    {
        OversampleNone = 0,       // upsample() copies its input
        OversampleLanczos4x8 = 14 // four times, eight-lobe Lanczos kernel
    };

    // Four-times upsampler for the true-peak sidechain, by overlap-adding the
    // Lanczos kernel of each input sample into an accumulation buffer. The
    // output lags the input by get_latency() input samples.
    class Oversampler
    {
    public:
        static constexpr size_t kWorkingSize = 12288;
        static constexpr size_t kTailSize = 1024;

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

        size_t get_latency() const noexcept;
        size_t get_oversampling() const noexcept;
        size_t get_oversampled_rate() const noexcept { return oversampled_rate; }

    private:
        using Resample = void (*) (float* dst, const float* src, size_t count);

        enum UpdateFlags : uint8_t
        {
            FlagMode = 0x01,
            FlagSampleRate = 0x04,
            FlagAll = FlagMode | FlagSampleRate
        };

        void clear_history();

        float* up_buffer = nullptr;
        Resample resample = nullptr;
        size_t head = 0;
        size_t mode = OversampleNone;
        size_t sample_rate = 0;
        uint8_t update_flags = FlagAll;
        size_t oversampled_rate = 0;
        std::unique_ptr<float[]> storage;
    };
}
