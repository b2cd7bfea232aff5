/*
 * Computes the interpolator taps in double precision and runs the shared reader four lanes wide.
 * The tap functions serve the construction of the constant folded kernels; the three routines at
 * the end only forward to templates that read those finished tables.
 */
#include "dsp/TruePeakReadingLanes.h"

#include <algorithm>
#include <cmath>

namespace lsp::generic
{
    namespace
    {
        double besselI0 (double x)
        {
            double sum = 1.0, term = 1.0;
            // Power series of I0: each term is the last times (x / 2k) squared, until a term no
            // longer changes the sum.
            for (int k = 1; k < 100 && term > 1e-17 * sum; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        }
    }

    double kaiser_sinc_tap (double d, double half, double beta) noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        const double u = d / half;
        // The clamp keeps rounding at the window's edge from giving a negative root.
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - u * u))) / besselI0 (beta);
        return d == 0.0 ? window : std::sin (pi * d) / (pi * d) * window;
    }

    size_t bs1770_factor (double sampleRate) noexcept
    {
        return sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
    }

    double bs1770_tap (double d, size_t factor) noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        // 49 taps of the oversampled grid: 24 either side of the centre.
        const double out = std::fabs (d) * static_cast<double> (factor) / 24.0;
        // At four times, d = 6 gives out = 1; past it the cosine would rise again.
        if (out >= 1.0)
            return 0.0;
        const double window = 0.5 + 0.5 * std::cos (pi * out);
        // The centre is taken apart because the sinc would be 0 / 0.
        return d == 0.0 ? window : std::sin (pi * d) / (pi * d) * window;
    }
}

// Four lanes: SSE2, which every x86-64 processor has, and NEON.
namespace lsp::generic
{
    void true_peak_read_4x (float* dst, const float* src, size_t count)
    {
        TruePeakReader<4>::read (dst, src, count);
    }

    void refine_crests (float* dst, const float* src, size_t count)
    {
        TruePeakReader<4>::refine (dst, src, count);
    }

    float true_peak_4x (const float* src, size_t count, bool bothKernels)
    {
        return TruePeakReader<4>::peak (src, count, bothKernels);
    }
}
