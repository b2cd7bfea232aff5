#pragma once

#include <cstddef>

namespace lsp::generic
{
    // Plain copy: dst and src must not overlap.
    void copy (float* dst, const float* src, size_t count);

    // Overlap-safe copy, for shifting data inside one buffer.
    void move (float* dst, const float* src, size_t count);
}
