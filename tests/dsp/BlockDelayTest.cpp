/*
 * Runs the delay line in place and compares each output sample exactly, both across changing block
 * sizes and after a clear.
 */
#include "dsp/BlockDelay.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

TEST (BlockDelay, DelaysByExactlyTheSetAmountForAnyBlockSizes)
{
    std::mt19937 rng (4);
    // Lengths run from empty blocks, which leave offset where it was, to blocks longer than the
    // 1024-sample maximum delay.
    std::uniform_int_distribution<size_t> blockSize (0, 3000);
    std::vector<float> input (40000);
    // Starting at 1 keeps input samples distinct from the zeros of silence, and whole numbers up
    // to 40000 are exact in a float.
    std::iota (input.begin(), input.end(), 1.0f);

    for (size_t delay : { size_t { 0 }, size_t { 1 }, size_t { 248 }, size_t { 1023 }, size_t { 1024 } })
    {
        BlockDelay line;
        line.init (1024);
        line.set_delay (delay);
        std::vector<float> out (input.size());
        for (size_t offset = 0; offset < input.size();)
        {
            const size_t n = std::min (blockSize (rng), input.size() - offset);
            // In place, as the processor uses it.
            std::copy (input.begin() + static_cast<std::ptrdiff_t> (offset), input.begin() + static_cast<std::ptrdiff_t> (offset + n),
                       out.begin() + static_cast<std::ptrdiff_t> (offset));
            line.process (out.data() + offset, out.data() + offset, n);
            offset += n;
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i < delay ? 0.0f : input[i - delay]) << "delay " << delay << ", sample " << i;
    }
}

TEST (BlockDelay, ClearSilencesTheHistoryAndTheDelayIsLimited)
{
    BlockDelay line;
    line.init (100);
    line.set_delay (500);
    EXPECT_EQ (line.get_delay(), 100u);

    std::vector<float> ones (300, 1.0f);
    // 300 samples outlast the delay of 100, so the history holds only ones; if clear left them,
    // the next 100 outputs would be 1 instead of 0.
    line.process (ones.data(), ones.data(), ones.size());
    line.clear();
    std::vector<float> next (150, 2.0f);
    line.process (next.data(), next.data(), next.size());
    for (size_t i = 0; i < next.size(); ++i)
        ASSERT_EQ (next[i], i < 100 ? 0.0f : 2.0f) << i;
}
