#include "Oversampler.h"

#include "ArrayCopy.h"
#include "DspRoutines.h"

#include <algorithm>
#include <cstdint>

namespace lsp::dspu
{
    namespace
    {
        constexpr size_t kFactor = 4;
        constexpr size_t kLatency = 8;
        constexpr size_t kAlignFloats = 4; // 16 bytes
        constexpr size_t kBufferSize = Oversampler::kWorkingSize + Oversampler::kTailSize;
    }

    void Oversampler::init()
    {
        if (storage == nullptr)
        {
            storage.reset (new float[kBufferSize + kAlignFloats]);
            const auto address = reinterpret_cast<std::uintptr_t> (storage.get());
            const auto misalignment = (address / sizeof (float)) % kAlignFloats;
            up_buffer = storage.get() + (misalignment == 0 ? 0 : kAlignFloats - misalignment);
        }
        clear_history();
    }

    void Oversampler::clear_history()
    {
        if (up_buffer != nullptr)
            std::fill (up_buffer, up_buffer + kBufferSize, 0.0f);
        head = 0;
    }

    void Oversampler::set_sample_rate (size_t sr)
    {
        if (sr == sample_rate)
            return;

        sample_rate = sr;
        oversampled_rate = sr * get_oversampling();
        update_flags |= FlagSampleRate;
    }

    void Oversampler::set_mode (OversamplerMode m)
    {
        if (m == mode || (m != OversampleNone && m != OversampleLanczos4x8))
            return;

        mode = m;
        resample = mode == OversampleLanczos4x8 ? lsp::dsp::lanczos_resample_4x8 : nullptr;
        update_flags |= FlagMode;
    }

    void Oversampler::update_settings()
    {
        if ((update_flags & FlagAll) != 0)
            clear_history();

        oversampled_rate = sample_rate * get_oversampling();
        update_flags = 0;
    }

    size_t Oversampler::get_latency() const noexcept
    {
        return mode == OversampleLanczos4x8 ? kLatency : 0;
    }

    size_t Oversampler::get_oversampling() const noexcept
    {
        return mode == OversampleLanczos4x8 ? kFactor : 1;
    }

    void Oversampler::upsample (float* dst, const float* src, size_t count)
    {
        if (mode != OversampleLanczos4x8)
        {
            lsp::dsp::copy (dst, src, count);
            return;
        }

        while (count > 0)
        {
            if (head >= kWorkingSize)
            {
                // Keep the kernel tails of the last inputs; they complete later outputs.
                lsp::generic::move (up_buffer, up_buffer + head, kTailSize);
                std::fill (up_buffer + kTailSize, up_buffer + kBufferSize, 0.0f);
                head = 0;
            }

            const size_t n = std::min (count, (kWorkingSize - head) / kFactor);
            resample (up_buffer + head, src, n);
            lsp::dsp::copy (dst, up_buffer + head, kFactor * n);

            head += kFactor * n;
            dst += kFactor * n;
            src += n;
            count -= n;
        }
    }
}
