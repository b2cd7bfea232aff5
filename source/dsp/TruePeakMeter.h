#pragma once

#include "dsp/TruePeakReading.h"

#include <cstddef>

namespace lsp::dspu
{
    // True peak of one channel by ITU-R BS.1770: the signal read four times
    // between its samples, taken with the samples themselves. Below 88.2 kHz it
    // reads as BS.1770 meters do, by a short interpolating filter; at higher
    // rates, where their coarser readings fall well under the true peak of
    // content near the Nyquist frequency, the long filter's reading counts too.
    // The filters' history carries across blocks.
    class TruePeakMeter
    {
    public:
        void prepare (double sampleRate) noexcept;
        // Forgets the samples seen so far.
        void clear() noexcept;

        // The larger of the true and the sample peak of this block (linear): the
        // samples of the block, and the readings between samples that the block
        // completes.
        float process (const float* samples, size_t count) noexcept;

    private:
        static constexpr size_t kMaxHistory = lsp::generic::kTruePeakHistory;

        bool bothKernels = false;
        size_t history = 2 * lsp::generic::kTruePeakShortHalf - 1;
        // The last samples seen, then room for the first samples of the next block.
        float joined[2 * kMaxHistory] {};
    };
}
