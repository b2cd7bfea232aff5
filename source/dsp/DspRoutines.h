#pragma once

#include <cstddef>

// Routine pointers the DSP classes call through, so that an optimised
// implementation can be swapped in once per process without touching them.
namespace lsp::dsp
{
    using CopyRoutine = void (*) (float* dst, const float* src, size_t count);
    using ReadRoutine = void (*) (float* dst, const float* src, size_t count);
    using PeakRoutine = float (*) (const float* src, size_t count, bool bothKernels);

    // These point at the generic routines from the start, so that a class used
    // before init() (in a unit test, say) never calls through a null pointer.
    extern CopyRoutine copy;
    extern ReadRoutine true_peak_read_4x;
    extern ReadRoutine refine_crests;
    extern PeakRoutine true_peak_4x;

    // Selects the routines for this processor; runs once per process, later calls do nothing.
    void init();
}
