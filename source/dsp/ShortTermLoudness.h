#pragma once

#include <array>
#include <cstddef>

namespace lsp::dspu
{
    // Short-term loudness of a stereo signal by ITU-R BS.1770 / EBU R 128: both
    // channels K-weighted, their mean squares over the last 3 s summed, in LUFS.
    // Energies are kept per 100 ms in a ring of 30, so that a reading costs
    // nothing; the reading changes when a 100 ms slot completes.
    class ShortTermLoudness
    {
    public:
        static constexpr size_t kSlots = 30;

        // Sets the K-weighting for the rate and clears the history.
        void prepare (double sampleRate);
        // Forgets the signal seen so far, keeping the rate's filters.
        void clear() noexcept;

        void process (const float* left, const float* right, size_t count) noexcept;

        // True once a slot has completed since the last call.
        bool take_update() noexcept;

        // Loudness of the last 3 s in LUFS; -infinity when they hold no energy.
        double loudness() const noexcept;

    private:
        struct Biquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        };

        void complete_slot() noexcept;

        // The high-shelf pre-filter, then the high-pass (RLB) filter.
        Biquad shelf, highPass;
        // Transposed direct form II states, [stage][state][channel].
        double state[2][2][2] {};
        size_t slotLength = 1;
        size_t slotFill = 0;
        double slotEnergy = 0.0;
        std::array<double, kSlots> slots {};
        size_t nextSlot = 0;
        double windowEnergy = 0.0;
        bool updated = false;
    };
}
