/*
 * Runs both channels through two cascaded biquads and adds up the squared outputs. process() cuts
 * its input at slot boundaries and hands each full slot to complete_slot(), which refreshes the
 * window mean that loudness() converts to decibels and raises the flag that take_update() reads
 * and resets. Filter states and a partly filled slot carry over between calls, so a slot may span
 * several blocks. prepare() comes first, as it sets the coefficients and the slot length.
 */
#include "dsp/ShortTermLoudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace lsp::dspu
{
    namespace
    {
        constexpr double kPi = 3.14159265358979323846;

        // The K-weighting stages as analogue prototypes, brought to any rate by
        // the bilinear transform; at 48 kHz they give BS.1770's coefficients.
        constexpr double kShelfFrequency = 1681.974450955533;
        constexpr double kShelfGainDb = 3.999843853973347;
        constexpr double kShelfQ = 0.7071752369554196;
        constexpr double kHighPassFrequency = 38.13547087602444;
        constexpr double kHighPassQ = 0.5003270373238773;
    }

    void ShortTermLoudness::prepare (double sampleRate)
    {
        {
            const double k = std::tan (kPi * kShelfFrequency / sampleRate);
            const double vh = std::pow (10.0, kShelfGainDb / 20.0);
            const double vb = std::pow (vh, 0.4996667741545416);
            const double a0 = 1.0 + k / kShelfQ + k * k;
            // At 0 Hz numerator and denominator both sum to 4k^2 / a0, a gain of 1; at the Nyquist
            // frequency the gain is vh, about 1.585.
            shelf = { (vh + vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / kShelfQ + k * k) / a0,
                      2.0 * (k * k - 1.0) / a0, (1.0 - k / kShelfQ + k * k) / a0 };
        }
        {
            const double k = std::tan (kPi * kHighPassFrequency / sampleRate);
            const double a0 = 1.0 + k / kHighPassQ + k * k;
            highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / kHighPassQ + k * k) / a0 };
        }

        slotLength = std::max<size_t> (1, static_cast<size_t> (std::lround (0.1 * sampleRate)));
        // A fill left from a longer slot could exceed the new slotLength and wrap the subtraction
        // in process().
        clear();
    }

    void ShortTermLoudness::clear() noexcept
    {
        std::fill (&state[0][0][0], &state[0][0][0] + 8, 0.0);
        slotFill = 0;
        slotEnergy = 0.0;
        slots.fill (0.0);
        nextSlot = 0;
        windowEnergy = 0.0;
        updated = false;
    }

    void ShortTermLoudness::process (const float* left, const float* right, size_t count) noexcept
    {
        const Biquad stages[2] = { shelf, highPass };
        for (size_t i = 0; i < count;)
        {
            // slotFill stays below slotLength between passes, so n is at least 1. With 4800-sample
            // slots, 4700 filled and 512 arriving, the passes take 100 and 412.
            const size_t n = std::min (count - i, slotLength - slotFill);
            double energy = 0.0;
            for (size_t s = i; s < i + n; ++s)
            {
                const double input[2] = { left[s], right[s] };
                for (size_t c = 0; c < 2; ++c)
                {
                    double x = input[c];
                    for (size_t f = 0; f < 2; ++f)
                    {
                        const auto& b = stages[f];
                        double* z = &state[f][0][c];
                        double* z2 = &state[f][1][c];
                        // The first state takes in the old second state, so it must be updated
                        // before that one is overwritten.
                        const double y = b.b0 * x + *z;
                        *z = b.b1 * x - b.a1 * y + *z2;
                        *z2 = b.b2 * x - b.a2 * y;
                        x = y;
                    }
                    energy += x * x;
                }
            }
            slotEnergy += energy;
            slotFill += n;
            i += n;
            if (slotFill == slotLength)
                complete_slot();
        }
    }

    void ShortTermLoudness::complete_slot() noexcept
    {
        // Once the ring is full, nextSlot is the oldest slot. Until then unfilled slots count as
        // silence: ten equal slots after clear() read 4.77 dB below the settled value.
        slots[nextSlot] = slotEnergy / static_cast<double> (slotLength);
        nextSlot = (nextSlot + 1) % kSlots;
        // Summed afresh, so that no rounding accumulates.
        windowEnergy = std::accumulate (slots.begin(), slots.end(), 0.0) / static_cast<double> (kSlots);
        slotEnergy = 0.0;
        slotFill = 0;
        updated = true;
    }

    bool ShortTermLoudness::take_update() noexcept
    {
        const bool was = updated;
        updated = false;
        return was;
    }

    double ShortTermLoudness::loudness() const noexcept
    {
        // The negated test also catches NaN, and zero never reaches the logarithm.
        if (! (windowEnergy > 0.0))
            return -std::numeric_limits<double>::infinity();
        // A window energy of 0.01 gives -0.691 - 20 = -20.691.
        return -0.691 + 10.0 * std::log10 (windowEnergy);
    }
}
