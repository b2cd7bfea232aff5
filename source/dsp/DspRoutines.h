#pragma once

#include <cstddef>

// Routine pointers the DSP classes call through, so that an optimised
// implementation can be swapped in once per process without touching them.
namespace lsp::dsp
{
    using CopyRoutine = void (*) (float* dst, const float* src, size_t count);

    // Points at the generic routine from the start, so that a class used before
    // init() (in a unit test, say) never calls through a null pointer.
    extern CopyRoutine copy;

    // Selects the routines; runs once per process, later calls do nothing.
    void init();
}
