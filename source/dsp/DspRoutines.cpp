#include "DspRoutines.h"

#include "ArrayCopy.h"
#include "TruePeakReading.h"

#include <atomic>

namespace lsp::dsp
{
    CopyRoutine copy = lsp::generic::copy;
    ReadRoutine true_peak_read_4x = lsp::generic::true_peak_read_4x;
    ReadRoutine refine_crests = lsp::generic::refine_crests;
    PeakRoutine true_peak_4x = lsp::generic::true_peak_4x;

    void init()
    {
        static std::atomic<bool> done { false };

        if (done.exchange (true))
            return;

        copy = lsp::generic::copy;
#if NIMBRA_HAS_AVX2_ROUTINES
        if (__builtin_cpu_supports ("avx2"))
        {
            true_peak_read_4x = lsp::avx2::true_peak_read_4x;
            refine_crests = lsp::avx2::refine_crests;
            true_peak_4x = lsp::avx2::true_peak_4x;
        }
#endif
    }
}
