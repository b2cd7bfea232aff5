#pragma once

#include <cstddef>

namespace lsp::generic
{
    // Four-times true-peak reading of a signal, for the limiter's sidechain.
    //
    // Each quarter-sample position is read by two windowed-sinc interpolators
    // and the larger magnitude wins: a long one (64 taps per phase, Kaiser
    // beta 5, within 0.03 dB to 0.47 of the rate) and the short one BS.1770
    // meters read with (bs1770_tap). Content near the Nyquist frequency is
    // read differently by every finite interpolator, and meters of either
    // kind must find the peaks at the ceiling. Position 0 of each sample is the
    // sample itself (both kernels vanish at whole samples).
    constexpr size_t kTruePeakLongHalf = 32;
    constexpr size_t kTruePeakShortHalf = 6;

    // The tap at distance d (in samples) from the read point of a sinc under a
    // Kaiser window of half samples either side.
    double kaiser_sinc_tap (double d, double half, double beta) noexcept;
    // How many times BS.1770 meters as libebur128 oversample at a rate: four
    // below 96 kHz, two below 192 kHz, and above they read the samples.
    size_t bs1770_factor (double sampleRate) noexcept;
    // The tap at distance d (in samples) from a read point of that reading, as
    // libebur128 takes it (measured against it to the last digit): a sinc of 49
    // taps of the oversampled grid, Hann-windowed, not normalised, so that at
    // four times it reads up to 0.1 dB high around a third of the rate. Zero
    // from 24 / factor samples out (kTruePeakShortHalf at four times).
    double bs1770_tap (double d, size_t factor = 4) noexcept;
    // Input samples the reading lags its input by.
    constexpr size_t kTruePeakReadingLag = kTruePeakLongHalf;
    // Input samples before src that true_peak_read_4x reads.
    constexpr size_t kTruePeakHistory = 2 * kTruePeakLongHalf - 1;

    // dst[4i + p] = the signal read at input position i - kTruePeakReadingLag + p / 4,
    // for i in [0, count) and p in [0, 4). src[-kTruePeakHistory] .. src[count - 1]
    // must be readable.
    void true_peak_read_4x (float* dst, const float* src, size_t count);

    // A crest of the four-times grid lies between its points: at each point
    // whose magnitude is at least its neighbours' (of the same sign), the
    // parabola through the three points gives the crest, and the point takes
    // its height. dst[k] is read from src[k - 1], src[k], src[k + 1], for k in
    // [0, count); src[-1] .. src[count] must be readable.
    void refine_crests (float* dst, const float* src, size_t count);

    // The largest magnitude read between the samples at read points 0 .. count - 1,
    // as a true-peak meter reads: by the short interpolator alone (BS.1770's
    // four-times reading), or by both. With the short one alone the read points
    // lag their samples by kTruePeakShortHalf - 1 and src[-(2 * kTruePeakShortHalf - 1)]
    // on must be readable; with both, as for true_peak_read_4x. The samples
    // themselves are not counted.
    float true_peak_4x (const float* src, size_t count, bool bothKernels);
}

// The same routines for processors with AVX2 (x86-64 builds only); the same
// results, eight lanes at a time.
namespace lsp::avx2
{
    void true_peak_read_4x (float* dst, const float* src, size_t count);
    void refine_crests (float* dst, const float* src, size_t count);
    float true_peak_4x (const float* src, size_t count, bool bothKernels);
}
