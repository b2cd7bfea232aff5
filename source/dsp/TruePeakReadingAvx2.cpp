#include "dsp/TruePeakReadingLanes.h"

// Eight lanes, compiled for AVX2; selected at run time where the processor has it.
namespace lsp::avx2
{
    void true_peak_read_4x (float* dst, const float* src, size_t count)
    {
        TruePeakReader<8>::read (dst, src, count);
    }

    void refine_crests (float* dst, const float* src, size_t count)
    {
        TruePeakReader<8>::refine (dst, src, count);
    }

    float true_peak_4x (const float* src, size_t count, bool bothKernels)
    {
        return TruePeakReader<8>::peak (src, count, bothKernels);
    }
}
