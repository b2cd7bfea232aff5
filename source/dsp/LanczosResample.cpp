/*
 * Upsamples by four, adding a scaled copy of a 64-tap kernel to dst for every input sample. The
 * table is built once at static initialisation and then only read. dst accumulates, so its
 * starting contents are the caller's to set, and for a count above 0 it must hold 4 * count + 60
 * floats.
 */
#include "LanczosResample.h"

#include <array>
#include <cmath>

namespace lsp::generic
{
    namespace
    {
        constexpr double kPi = 3.14159265358979323846;
        constexpr int kLobes = 8;
        constexpr int kFactor = 4;
        constexpr size_t kLanczos4x8Taps = 64;

        double sinc (double x)
        {
            return x == 0.0 ? 1.0 : std::sin (kPi * x) / (kPi * x);
        }

        struct Kernel
        {
            // Tap 0 and the taps at whole input samples other than the centre are
            // zero; keeping them lets the inner loop run over all 64 without branches.
            alignas (16) std::array<float, kLanczos4x8Taps> taps {};

            Kernel()
            {
                for (int r = 1; r < static_cast<int> (kLanczos4x8Taps); ++r)
                {
                    const double t = static_cast<double> (r - kLobes * kFactor) / kFactor;
                    taps[static_cast<size_t> (r)] = static_cast<float> (sinc (t) * sinc (t / kLobes));
                }
                // In floating point sin (kPi * t) is not exactly 0 at whole t, so these taps are
                // set outright: r = 32 to 1, the others, such as r = 36, to 0.
                for (size_t r = 0; r < kLanczos4x8Taps; r += kFactor)
                    taps[r] = r == kLobes * kFactor ? 1.0f : 0.0f;
            }
        };

        const Kernel kernel;
    }

    void lanczos_resample_4x8 (float* __restrict dst, const float* __restrict src, size_t count)
    {
        const float* __restrict taps = kernel.taps.data();
        for (size_t i = 0; i < count; ++i)
        {
            const float s = src[i];
            float* __restrict out = dst + kFactor * i;
            for (size_t r = 0; r < kLanczos4x8Taps; ++r)
                out[r] += s * taps[r];
        }
    }
}
