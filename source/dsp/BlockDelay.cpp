/*
 * Delays a stream through a ring buffer, writing each chunk before reading it back so that short
 * delays and in-place calls work. writeAt marks the next slot to fill. init must run first, since
 * it gives the ring its size.
 */
#include "dsp/BlockDelay.h"

#include <algorithm>

void BlockDelay::init (size_t newMaxDelay)
{
    maxDelay = newMaxDelay;
    ring.assign (maxDelay + 1, 0.0f);
    delay = std::min (delay, maxDelay);
    writeAt = 0;
}

void BlockDelay::set_delay (size_t samples) noexcept
{
    delay = std::min (samples, maxDelay);
}

void BlockDelay::clear() noexcept
{
    // writeAt can stay where it is, as an all-zero ring reads the same from any position.
    std::fill (ring.begin(), ring.end(), 0.0f);
}

void BlockDelay::write (const float* src, size_t count) noexcept
{
    const size_t size = ring.size();
    const size_t first = std::min (count, size - writeAt);
    std::copy (src, src + first, ring.begin() + static_cast<std::ptrdiff_t> (writeAt));
    std::copy (src + first, src + count, ring.begin());
    writeAt = (writeAt + count) % size;
}

void BlockDelay::read (float* dst, size_t from, size_t count) const noexcept
{
    const size_t size = ring.size();
    const size_t first = std::min (count, size - from);
    std::copy (ring.begin() + static_cast<std::ptrdiff_t> (from), ring.begin() + static_cast<std::ptrdiff_t> (from + first), dst);
    std::copy (ring.begin(), ring.begin() + static_cast<std::ptrdiff_t> (count - first), dst + first);
}

void BlockDelay::process (float* dst, const float* src, size_t count) noexcept
{
    // The ring holds the last maxDelay + 1 samples, so longer blocks go in pieces.
    const size_t size = ring.size();
    while (count > 0)
    {
        // Writing more than size - delay would overwrite samples still to be read. With size 769,
        // delay 256 and a first chunk of 512, from is 513: 256 zeros, then slots 0 to 255.
        const size_t n = std::min (count, size - delay);
        write (src, n);
        // The n samples that end delay samples before the newest one.
        const size_t from = (writeAt + size - n - delay) % size;
        read (dst, from, n);
        src += n;
        dst += n;
        count -= n;
    }
}
