/*
 * Checks the copy routines on ramps, whose values equal their indices, so a misplaced element
 * shows by its value.
 */
#include "dsp/ArrayCopy.h"
#include "dsp/DspRoutines.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{
    std::vector<float> ramp (size_t n)
    {
        std::vector<float> v (n);
        std::iota (v.begin(), v.end(), 0.0f);
        return v;
    }
}

TEST (ArrayCopy, CopyTakesExactlyCountValues)
{
    const auto src = ramp (8);
    std::vector<float> dst (10, -1.0f);
    // Writes elements 1 to 8 of 10, so the -1 at either end, a value no ramp holds, reveals a
    // write out of bounds.
    lsp::generic::copy (dst.data() + 1, src.data(), 8);
    EXPECT_EQ (dst.front(), -1.0f);
    EXPECT_EQ (dst.back(), -1.0f);
    EXPECT_TRUE (std::equal (src.begin(), src.end(), dst.begin() + 1));
}

TEST (ArrayCopy, MoveIsSafeForOverlapInBothDirections)
{
    auto down = ramp (16);
    lsp::generic::move (down.data(), down.data() + 4, 12);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ (down[i], static_cast<float> (i + 4));

    auto up = ramp (16);
    // The destination lies above the source: a plain ascending copy would overwrite up[4] with 0
    // before reading it, and up[8] would get 0 instead of 4.
    lsp::generic::move (up.data() + 4, up.data(), 12);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ (up[i + 4], static_cast<float> (i));
}

TEST (ArrayCopy, RoutinePointerIsUsableBeforeAndAfterInit)
{
    const auto src = ramp (5);
    std::vector<float> dst (5, 0.0f);
    lsp::dsp::copy (dst.data(), src.data(), 5);
    EXPECT_EQ (dst, src);

    lsp::dsp::init();
    lsp::dsp::init();
    std::vector<float> again (5, 0.0f);
    lsp::dsp::copy (again.data(), src.data(), 5);
    EXPECT_EQ (again, src);
}
