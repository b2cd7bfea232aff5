#include "dsp/DspRoutines.h"

#include "dsp/ArrayCopy.h"
#include "dsp/TruePeakReading.h"

namespace lsp::dsp
{
    CopyRoutine copy = lsp::generic::copy;
    ReadRoutine true_peak_read_4x = lsp::generic::true_peak_read_4x;
    ReadRoutine refine_crests = lsp::generic::refine_crests;
    PeakRoutine true_peak_4x = lsp::generic::true_peak_4x;

    void init()
    {
        // A static's initialiser runs once, and a caller on another thread
        // (processors made at once, as by the renderer) waits until it has.
        static const bool chosen = [] {
            copy = lsp::generic::copy;
#if NIMBRA_HAS_AVX2_ROUTINES
            if (__builtin_cpu_supports ("avx2"))
            {
                true_peak_read_4x = lsp::avx2::true_peak_read_4x;
                refine_crests = lsp::avx2::refine_crests;
                true_peak_4x = lsp::avx2::true_peak_4x;
            }
#endif
            return true;
        }();
        (void) chosen;
    }
}
