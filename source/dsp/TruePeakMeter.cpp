#include "dsp/TruePeakMeter.h"

#include "dsp/DspRoutines.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lsp::dspu
{
    void TruePeakMeter::prepare (double sampleRate) noexcept
    {
        bothKernels = sampleRate >= 88200.0;
        history = bothKernels ? lsp::generic::kTruePeakHistory : 2 * lsp::generic::kTruePeakShortHalf - 1;
        clear();
    }

    void TruePeakMeter::clear() noexcept
    {
        std::fill (std::begin (joined), std::end (joined), 0.0f);
    }

    float TruePeakMeter::process (const float* samples, size_t count) noexcept
    {
        float peak = 0.0f;
        for (size_t i = 0; i < count; ++i)
            peak = std::max (peak, std::fabs (samples[i]));

        // The first read points need the last block's samples: read them from a
        // copy joined to that history, the rest from the block itself.
        const size_t head = std::min (count, history);
        std::copy (samples, samples + head, joined + history);
        peak = std::max (peak, lsp::dsp::true_peak_4x (joined + history, head, bothKernels));
        if (count > head)
            peak = std::max (peak, lsp::dsp::true_peak_4x (samples + head, count - head, bothKernels));

        // Keep the last samples seen.
        if (count >= history)
            std::copy (samples + count - history, samples + count, joined);
        else
            std::copy (joined + count, joined + count + history, joined);
        return peak;
    }
}
