#include "DspRoutines.h"

#include "ArrayCopy.h"
#include "LanczosResample.h"

#include <atomic>

namespace lsp::dsp
{
    CopyRoutine copy = lsp::generic::copy;
    ResampleRoutine lanczos_resample_4x8 = lsp::generic::lanczos_resample_4x8;

    void init()
    {
        static std::atomic<bool> done { false };

        if (done.exchange (true))
            return;

        copy = lsp::generic::copy;
        lanczos_resample_4x8 = lsp::generic::lanczos_resample_4x8;
    }
}
