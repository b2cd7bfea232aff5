#include "DspRoutines.h"

#include "ArrayCopy.h"

#include <atomic>

namespace lsp::dsp
{
    CopyRoutine copy = lsp::generic::copy;

    void init()
    {
        static std::atomic<bool> done { false };

        if (done.exchange (true))
            return;

        copy = lsp::generic::copy;
    }
}
