#include "dsp/TruePeakReadingLanes.h"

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
