/*
 * Upsamples in chunks of up to kChunkSize through two buffers in one allocation: input lands
 * behind the kept history, the readings taken from it land behind the kept readings, and the
 * refined ones go to the caller. The tails of both buffers then move to the front for the next
 * chunk. In the four-times mode init() must run before upsample(), and update_settings() belongs
 * after the setters.
 */
#include "dsp/Oversampler.h"

#include "dsp/ArrayCopy.h"
#include "dsp/DspRoutines.h"
#include "dsp/TruePeakReading.h"

#include <algorithm>

namespace lsp::dspu
{
    namespace
    {
        constexpr size_t kFactor = 4;
        // Refining a reading waits for the next one: one more input sample.
        constexpr size_t kLatency = lsp::generic::kTruePeakReadingLag + 1;
        constexpr size_t kHistory = lsp::generic::kTruePeakHistory;
        // Readings kept from the last chunk: the point before the first one refined, and four more.
        constexpr size_t kCarried = kFactor + 1;
        constexpr size_t kHistoryLength = kHistory + Oversampler::kChunkSize;
        constexpr size_t kReadingsLength = kCarried + kFactor * Oversampler::kChunkSize;
    }

    void Oversampler::init()
    {
        if (storage == nullptr)
        {
            storage.reset (new float[kHistoryLength + kReadingsLength]);
            history = storage.get();
            readings = history + kHistoryLength;
        }
        clear_history();
    }

    void Oversampler::clear_history() noexcept
    {
        if (storage != nullptr)
            std::fill (storage.get(), storage.get() + kHistoryLength + kReadingsLength, 0.0f);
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
        if (m == mode || (m != OversampleNone && m != OversampleTruePeak4x))
            return;

        // get_latency() and get_oversampling() follow the new mode at once, but the oversampled
        // rate and the history wait for update_settings().
        mode = m;
        update_flags |= FlagMode;
    }

    void Oversampler::update_settings()
    {
        // The flags start out set, so the first call clears too; a later call without a change
        // keeps the history.
        if ((update_flags & FlagAll) != 0)
            clear_history();

        oversampled_rate = sample_rate * get_oversampling();
        update_flags = 0;
    }

    size_t Oversampler::get_latency() const noexcept
    {
        return mode == OversampleTruePeak4x ? kLatency : 0;
    }

    size_t Oversampler::get_oversampling() const noexcept
    {
        return mode == OversampleTruePeak4x ? kFactor : 1;
    }

    void Oversampler::upsample (float* dst, const float* src, size_t count)
    {
        if (mode != OversampleTruePeak4x)
        {
            lsp::dsp::copy (dst, src, count);
            return;
        }

        while (count > 0)
        {
            const size_t n = std::min (count, kChunkSize);
            lsp::dsp::copy (history + kHistory, src, n);
            lsp::dsp::true_peak_read_4x (readings + kCarried, history + kHistory, n);
            // With n = 1 the new readings land at indices 5 to 8 while 1 to 4 are refined, so the
            // last of these has its successor and output trails by one input sample.
            lsp::dsp::refine_crests (dst, readings + 1, kFactor * n);

            // For n below kHistory the two ranges overlap, which a plain copy would not allow.
            lsp::generic::move (history, history + n, kHistory);
            lsp::generic::move (readings, readings + kFactor * n, kCarried);
            dst += kFactor * n;
            src += n;
            count -= n;
        }
    }
}
