#pragma once

#include <cstddef>
#include <cstdint>

namespace lsp::dspu
{
    // The ceiling along the stream: a change glides from where the ceiling
    // stands to the new value along a raised cosine in dB, so that the limiter
    // takes the gain there smoothly, however fast its attack. The sidechain
    // reads it as samples enter, the true-peak guard as the same samples reach
    // it; both evaluate the same glides, so they agree to the last bit.
    class CeilingSchedule
    {
    public:
        struct Glide
        {
            int64_t start = 0;
            double from_db = 0.0, to_db = 0.0;
            float to = 1.0f;
            size_t length = 0;

            // The ceiling `step` samples after the start.
            float at (int64_t step) const noexcept;
        };

        static constexpr size_t kMaxGlides = 128;

        // The ceiling stands at `ceiling` from now on, no glide under way.
        void reset (float ceiling) noexcept;
        // A glide to `ceiling` over `length` samples from position `start` on
        // (no earlier than the last glide's start), from the ceiling there.
        Glide glide_to (int64_t start, float ceiling, size_t length) noexcept;
        // Takes a glide made by another schedule as it is.
        void add (const Glide& glide) noexcept;
        // The ceiling at a position; positions must not go back past forget().
        float at (int64_t position) const noexcept;
        // Whether nothing moves from position on.
        bool still_from (int64_t position) const noexcept;
        // Drops what no position from here on needs.
        void forget (int64_t position) noexcept;
        // Whether another glide would have to take the last one's place.
        bool full() const noexcept { return count == kMaxGlides; }

    private:
        double db_at (int64_t position) const noexcept;
        const Glide* glide_for (int64_t position) const noexcept;

        Glide glides[kMaxGlides] {};
        size_t count = 0;
        float base = 1.0f;
        double base_db = 0.0;
    };
}
