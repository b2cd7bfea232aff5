/*
 * Copies floats byte for byte; a zero count or dst equal to src returns before memcpy or memmove
 * sees the pointers.
 */
#include "dsp/ArrayCopy.h"

#include <cstring>

namespace lsp::generic
{
    void copy (float* dst, const float* src, size_t count)
    {
        if (count > 0 && dst != src)
            std::memcpy (dst, src, count * sizeof (float));
    }

    void move (float* dst, const float* src, size_t count)
    {
        if (count > 0 && dst != src)
            std::memmove (dst, src, count * sizeof (float));
    }
}
