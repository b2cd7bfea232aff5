#pragma once

// The true-peak reading written once for any SIMD width. Each translation unit
// that includes this header compiles it for its own instruction set; everything
// here has internal linkage, so that no unit calls another's instructions.

#include "dsp/TruePeakReading.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstring>

#define NIMBRA_ALWAYS_INLINE __attribute__ ((always_inline))

namespace
{
    constexpr size_t kPhases = 4;

    // The distance of sample k of a window of 2 * half samples from its read point p / 4.
    double distance (size_t half, size_t p, size_t k)
    {
        return static_cast<double> (half) - 1.0 + static_cast<double> (p) / kPhases - static_cast<double> (k);
    }

    // The tap that multiplies the k-th of the 2 * half samples around a read
    // point p / 4 past the middle of the window: a Kaiser-windowed sinc.
    double windowedSinc (size_t half, double beta, size_t p, size_t k)
    {
        return lsp::generic::kaiser_sinc_tap (distance (half, p, k), static_cast<double> (half), beta);
    }

    // Lanes floats; the compilers we build with map them to SIMD registers.
    template <size_t Lanes>
    struct Simd
    {
        typedef float Vector __attribute__ ((vector_size (4 * Lanes)));

        NIMBRA_ALWAYS_INLINE static Vector load (const float* p)
        {
            Vector v;
            std::memcpy (&v, p, sizeof v);
            return v;
        }

        NIMBRA_ALWAYS_INLINE static void store (float* p, Vector v)
        {
            std::memcpy (p, &v, sizeof v);
        }

        NIMBRA_ALWAYS_INLINE static Vector splat (float x)
        {
            return Vector {} + x;
        }

        NIMBRA_ALWAYS_INLINE static Vector magnitude (Vector v)
        {
            return v < 0.0f ? -v : v;
        }

        NIMBRA_ALWAYS_INLINE static Vector larger (Vector a, Vector b)
        {
            return magnitude (b) > magnitude (a) ? b : a;
        }
    };

    // One interpolator, folded: tap k and tap 2 * Half - 1 - k read samples at
    // mirrored distances, so the half-sample phase is symmetric and the quarter
    // and three-quarter phases mirror each other. For k < Half, with
    // s = x[k] + x[mirror] and d = x[k] - x[mirror], the half phase is
    // sum half[k] * s and the outer phases are (sum sum[k] * s +- sum diff[k] * d) / 2.
    // tap (p, k) is the tap for sample k of the window at read point p / 4;
    // normalised, each phase's taps are scaled to add up to 1, so that a
    // constant or a ramp reads exactly.
    template <size_t Half>
    struct FoldedKernel
    {
        std::array<float, Half> half {}, sum {}, diff {};

        template <typename Tap>
        FoldedKernel (Tap tap, bool normalise)
        {
            double halfGain = 0.0, quarterGain = 0.0;
            for (size_t k = 0; k < 2 * Half; ++k)
            {
                halfGain += tap (2, k);
                quarterGain += tap (1, k);
            }
            if (! normalise)
                halfGain = quarterGain = 1.0;
            for (size_t k = 0; k < Half; ++k)
            {
                const size_t mirror = 2 * Half - 1 - k;
                const double quarter = tap (1, k) / quarterGain;
                const double quarterMirror = tap (1, mirror) / quarterGain;
                half[k] = static_cast<float> (tap (2, k) / halfGain);
                sum[k] = static_cast<float> (quarter + quarterMirror);
                diff[k] = static_cast<float> (quarter - quarterMirror);
            }
        }
    };

    const FoldedKernel<lsp::generic::kTruePeakLongHalf> longKernel (
        [] (size_t p, size_t k) { return windowedSinc (lsp::generic::kTruePeakLongHalf, 5.0, p, k); }, true);
    const FoldedKernel<lsp::generic::kTruePeakShortHalf> shortKernel (
        [] (size_t p, size_t k) { return lsp::generic::bs1770_tap (distance (lsp::generic::kTruePeakShortHalf, p, k)); }, false);

    template <size_t Lanes>
    struct TruePeakReader
    {
        using S = Simd<Lanes>;
        using Vector = typename S::Vector;
        static constexpr size_t kGroup = 2 * Lanes;

        struct Phases
        {
            Vector quarter, middle, threeQuarter;
        };

        // The three off-sample phases of two groups of consecutive read points,
        // whose windows start at x[0] and on: the additions of one group overlap
        // those of the other.
        template <size_t Half>
        NIMBRA_ALWAYS_INLINE static void readPhases (const FoldedKernel<Half>& kernel, const float* x, Phases& first, Phases& second)
        {
            Vector half0 {}, sum0 {}, diff0 {}, half1 {}, sum1 {}, diff1 {};
            for (size_t k = 0; k < Half; ++k)
            {
                const float* a = x + k;
                const float* b = x + 2 * Half - 1 - k;
                const Vector s0 = S::load (a) + S::load (b);
                const Vector d0 = S::load (a) - S::load (b);
                const Vector s1 = S::load (a + Lanes) + S::load (b + Lanes);
                const Vector d1 = S::load (a + Lanes) - S::load (b + Lanes);
                const Vector halfTap = S::splat (kernel.half[k]);
                const Vector sumTap = S::splat (kernel.sum[k]);
                const Vector diffTap = S::splat (kernel.diff[k]);
                half0 += halfTap * s0;
                sum0 += sumTap * s0;
                diff0 += diffTap * d0;
                half1 += halfTap * s1;
                sum1 += sumTap * s1;
                diff1 += diffTap * d1;
            }
            first = { 0.5f * (sum0 + diff0), half0, 0.5f * (sum0 - diff0) };
            second = { 0.5f * (sum1 + diff1), half1, 0.5f * (sum1 - diff1) };
        }

        // Writes the readings of Lanes read points, interleaved by phase.
        NIMBRA_ALWAYS_INLINE static void interleave (float* dst, const float* centre, const Phases& longRead, const Phases& shortRead)
        {
            const Vector quarter = S::larger (longRead.quarter, shortRead.quarter);
            const Vector middle = S::larger (longRead.middle, shortRead.middle);
            const Vector threeQuarter = S::larger (longRead.threeQuarter, shortRead.threeQuarter);
            for (size_t l = 0; l < Lanes; ++l)
            {
                dst[kPhases * l] = centre[l];
                dst[kPhases * l + 1] = quarter[l];
                dst[kPhases * l + 2] = middle[l];
                dst[kPhases * l + 3] = threeQuarter[l];
            }
        }

        static void read (float* dst, const float* src, size_t count)
        {
            using namespace lsp::generic;
            // The long kernel's window for read point i starts at src[i - 63], the short one's at src[i - 37].
            const float* longWindow = src - kTruePeakHistory;
            const float* shortWindow = src - (kTruePeakReadingLag + kTruePeakShortHalf - 1);
            const float* centre = src - kTruePeakReadingLag;

            size_t i = 0;
            for (; i + kGroup <= count; i += kGroup)
            {
                Phases long0, long1, short0, short1;
                readPhases (longKernel, longWindow + i, long0, long1);
                readPhases (shortKernel, shortWindow + i, short0, short1);
                interleave (dst + kPhases * i, centre + i, long0, short0);
                interleave (dst + kPhases * (i + Lanes), centre + i + Lanes, long1, short1);
            }
            // The last read points, in a group read past them and left unused.
            if (i < count)
            {
                float tail[kTruePeakHistory + kGroup] {};
                std::copy (src + static_cast<std::ptrdiff_t> (i) - static_cast<std::ptrdiff_t> (kTruePeakHistory), src + count, tail);
                float readings[kGroup * kPhases];
                read (readings, tail + kTruePeakHistory, kGroup);
                std::copy (readings, readings + kPhases * (count - i), dst + kPhases * i);
            }
        }

        // The largest magnitude read at the off-sample positions of read points
        // 0 .. count - 1, by the short interpolator alone or by both.
        static float peak (const float* src, size_t count, bool both)
        {
            using namespace lsp::generic;
            const size_t history = both ? kTruePeakHistory : 2 * kTruePeakShortHalf - 1;
            // The short kernel's window is centred where the long one's is.
            const float* longWindow = src - kTruePeakHistory;
            const float* shortWindow = src - (both ? kTruePeakReadingLag + kTruePeakShortHalf - 1 : history);
            const auto groupPeak = [both] (const float* longAt, const float* shortAt) NIMBRA_ALWAYS_INLINE {
                Phases first, second;
                readPhases (shortKernel, shortAt, first, second);
                Vector largest = S::magnitude (first.quarter);
                largest = S::larger (largest, S::magnitude (first.middle));
                largest = S::larger (largest, S::magnitude (first.threeQuarter));
                Vector later = S::magnitude (second.quarter);
                later = S::larger (later, S::magnitude (second.middle));
                later = S::larger (later, S::magnitude (second.threeQuarter));
                if (both)
                {
                    readPhases (longKernel, longAt, first, second);
                    largest = S::larger (largest, S::magnitude (first.quarter));
                    largest = S::larger (largest, S::magnitude (first.middle));
                    largest = S::larger (largest, S::magnitude (first.threeQuarter));
                    later = S::larger (later, S::magnitude (second.quarter));
                    later = S::larger (later, S::magnitude (second.middle));
                    later = S::larger (later, S::magnitude (second.threeQuarter));
                }
                return std::pair<Vector, Vector> { largest, later };
            };

            float peak = 0.0f;
            size_t i = 0;
            Vector largest {};
            for (; i + kGroup <= count; i += kGroup)
            {
                const auto [first, second] = groupPeak (longWindow + i, shortWindow + i);
                largest = S::larger (largest, S::larger (first, second));
            }
            for (size_t l = 0; l < Lanes; ++l)
                peak = std::max (peak, largest[l]);

            // The last read points, in a group read past them: the lanes past count are left out.
            if (i < count)
            {
                float tail[kTruePeakHistory + kGroup] {};
                std::copy (src + static_cast<std::ptrdiff_t> (i) - static_cast<std::ptrdiff_t> (history), src + count,
                           tail + kTruePeakHistory - history);
                const float* points = tail + kTruePeakHistory;
                const auto [first, second] = groupPeak (points - kTruePeakHistory,
                                                        points - (both ? kTruePeakReadingLag + kTruePeakShortHalf - 1 : history));
                for (size_t l = 0; l < Lanes; ++l)
                {
                    if (l < count - i)
                        peak = std::max (peak, first[l]);
                    if (Lanes + l < count - i)
                        peak = std::max (peak, second[l]);
                }
            }
            return peak;
        }

        // Below a crest of the same sign the curvature is against the crest; the
        // vertex then lies within half a point, at most an eighth higher.
        NIMBRA_ALWAYS_INLINE static Vector refineOne (Vector before, Vector here, Vector after)
        {
            const Vector height = S::magnitude (here);
            const auto crest = (height >= S::magnitude (before)) & (height >= S::magnitude (after))
                             & (before * here >= 0.0f) & (after * here >= 0.0f);
            // Most points are no crest; skip the division for them.
            int any = 0;
            for (size_t l = 0; l < Lanes; ++l)
                any |= crest[l];
            if (any == 0)
                return here;
            const Vector curvature = before - 2.0f * here + after;
            const Vector rise = before - after;
            const Vector safeCurvature = curvature != 0.0f ? curvature : S::splat (1.0f);
            const Vector vertex = curvature != 0.0f ? here - 0.125f * rise * rise / safeCurvature : here;
            return (crest & (S::magnitude (vertex) > height)) ? vertex : here;
        }

        static void refine (float* dst, const float* src, size_t count)
        {
            size_t k = 0;
            for (; k + Lanes <= count; k += Lanes)
                S::store (dst + k, refineOne (S::load (src + k - 1), S::load (src + k), S::load (src + k + 1)));
            for (; k < count; ++k)
            {
                const float* at = src + k;
                dst[k] = refineOne (S::splat (at[-1]), S::splat (at[0]), S::splat (at[1]))[0];
            }
        }
    };
}
