#pragma once

#include <cstddef>
#include <cstdint>

namespace lsp::dspu
{
    // How a patch is shaped, from the limiter's settings. Indices count from
    // the patch's start: the attack ramp covers [0, attack_len), full depth
    // holds from there to plateau_end (the peak sits at peak_offset), and the
    // release ramp ends at release_end. Peaks are settled in frames of
    // frame_length samples.
    struct LimiterGeometry
    {
        size_t frame_length = 1;
        int32_t attack_len = 0;
        int32_t plateau_end = 0;
        int32_t release_end = 0;
        int32_t peak_offset = 0;
        // By family (mode / 4):
        //   cubic:       polynomial coefficients c0..c3 in the patch index i;
        //   exponential: offset, scale and rate of scale * exp(rate * i) + offset;
        //   linear:      offset and slope of slope * i + offset.
        float attack_shape[4] {};
        float release_shape[4] {};
    };

    enum LimiterFamily : size_t { FamilyCubic = 0, FamilyExp = 1, FamilyLinear = 2 };
    enum LimiterVariant : size_t { VariantPointed = 0, VariantFlat = 1, VariantEarly = 2, VariantHeld = 3 };

    // A limiter mode (LimiterMode), its attack and release in samples, the
    // lookahead in samples and the longest frame the sample rate allows.
    LimiterGeometry limiter_geometry (size_t mode, size_t attack, size_t release, size_t lookahead, size_t max_frame_length) noexcept;
}
