#pragma once

#include <cstddef>

namespace lsp::generic
{
    // Four-times upsampling with the eight-lobe Lanczos kernel
    // h(t) = sinc(t) * sinc(t / 8) for |t| < 8 (t in input samples, single-precision
    // taps, not normalised). Overlap-adds each input sample's kernel into dst: src[i] * h((r - 32) / 4)
    // goes to dst[4i + r] for r = 1 ... 63. Writes nothing else.
    void lanczos_resample_4x8 (float* dst, const float* src, size_t count);
}
