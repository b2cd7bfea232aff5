#pragma once

#include <cstddef>
#include <vector>

// A whole-block delay line: each call writes a block in and reads the block
// delayed by a fixed number of samples out (a delay of 0 returns the input).
class BlockDelay
{
public:
    // Allocates: call only while not processing.
    void init (size_t maxDelay);
    // Limited to the maximum.
    void set_delay (size_t samples) noexcept;
    size_t get_delay() const noexcept { return delay; }
    void clear() noexcept;

    // dst may be src.
    void process (float* dst, const float* src, size_t count) noexcept;

private:
    void write (const float* src, size_t count) noexcept;
    void read (float* dst, size_t from, size_t count) const noexcept;

    std::vector<float> ring;
    size_t maxDelay = 0;
    size_t delay = 0;
    size_t writeAt = 0;
};
