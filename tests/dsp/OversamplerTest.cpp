#include "Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using lsp::dspu::Oversampler;

namespace
{
    constexpr double kPi = 3.14159265358979323846;

    double sinc (double x)
    {
        return x == 0.0 ? 1.0 : std::sin (kPi * x) / (kPi * x);
    }

    void prepare (Oversampler& os)
    {
        os.init();
        os.set_sample_rate (48000);
        os.set_mode (lsp::dspu::OversampleLanczos4x8);
        os.update_settings();
    }

    std::vector<float> upsample (Oversampler& os, const std::vector<float>& input)
    {
        std::vector<float> out (4 * input.size());
        os.upsample (out.data(), input.data(), input.size());
        return out;
    }

    std::vector<float> sine (size_t n, double frequency, double rate, double phase, double amplitude)
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<float> (amplitude * std::sin (2.0 * kPi * frequency * static_cast<double> (i) / rate + phase));
        return v;
    }
}

TEST (Oversampler, ReportsFactorLatencyAndRate)
{
    Oversampler os;
    EXPECT_EQ (os.get_oversampling(), 1u);
    EXPECT_EQ (os.get_latency(), 0u);
    prepare (os);
    EXPECT_EQ (os.get_oversampling(), 4u);
    EXPECT_EQ (os.get_latency(), 8u);
    EXPECT_EQ (os.get_oversampled_rate(), 192000u);
}

TEST (Oversampler, ImpulseGivesTheKernelTaps)
{
    Oversampler os;
    prepare (os);
    std::vector<float> impulse (32, 0.0f);
    impulse[0] = 1.0f;
    const auto out = upsample (os, impulse);

    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[32], 1.0f);
    for (size_t r = 1; r < 64; ++r)
    {
        const double t = (static_cast<double> (r) - 32.0) / 4.0;
        if (r % 4 == 0 && r != 32)
            EXPECT_EQ (out[r], 0.0f) << r;
        else
            EXPECT_EQ (out[r], static_cast<float> (sinc (t) * sinc (t / 8.0))) << r;
    }
    for (size_t r = 64; r < out.size(); ++r)
        EXPECT_EQ (out[r], 0.0f) << r;
}

// The kernel is not normalised: off the sample positions, a constant reads
// slightly high, by each phase's sum of taps.
TEST (Oversampler, ConstantInputReadsThePhaseTapSums)
{
    double sums[4] = {};
    for (int r = 1; r < 64; ++r)
    {
        const double t = (r - 32.0) / 4.0;
        sums[r % 4] += r % 4 == 0 ? (r == 32 ? 1.0 : 0.0) : sinc (t) * sinc (t / 8.0);
    }
    EXPECT_EQ (sums[0], 1.0);
    EXPECT_NEAR (sums[1], sums[3], 1e-12);
    std::printf ("phase tap sums: %.6f %.6f %.6f %.6f\n", sums[0], sums[1], sums[2], sums[3]);

    Oversampler os;
    prepare (os);
    const auto out = upsample (os, std::vector<float> (64, 0.5f));
    for (size_t j = 16; j < 64; ++j)
        for (size_t k = 0; k < 4; ++k)
            ASSERT_NEAR (out[4 * j + k], 0.5 * sums[k], 1e-6) << j << " phase " << k;
}

TEST (Oversampler, AnySplitIntoBlocksGivesTheSameOutput)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> input (20000);
    for (auto& x : input)
        x = dist (rng);

    Oversampler whole, split;
    prepare (whole);
    prepare (split);
    const auto expected = upsample (whole, input);

    std::uniform_int_distribution<size_t> blockSize (0, 4000);
    std::vector<float> out (4 * input.size());
    for (size_t offset = 0; offset < input.size();)
    {
        const size_t n = std::min (blockSize (rng), input.size() - offset);
        split.upsample (out.data() + 4 * offset, input.data() + offset, n);
        offset += n;
    }
    EXPECT_EQ (out, expected);
}

TEST (Oversampler, UpdateWithNewRateClearsTheHistory)
{
    Oversampler os, fresh;
    prepare (os);
    prepare (fresh);
    upsample (os, std::vector<float> (100, 1.0f));
    os.set_sample_rate (96000);
    os.update_settings();
    fresh.set_sample_rate (96000);
    fresh.update_settings();

    const std::vector<float> input (50, 0.25f);
    EXPECT_EQ (upsample (os, input), upsample (fresh, input));
}

// Each quarter-sample branch is an interpolating filter; its gain for a sinusoid
// decides how well inter-sample peaks are seen.
TEST (Oversampler, NoBranchUnderReadsASinusoidUpTo20kHz)
{
    constexpr double rate = 48000.0;
    constexpr size_t cycleWindow = 4800; // whole cycles for multiples of 10 Hz
    const double floorDb = -0.1, ceilingDb = 0.25;
    double lowest = 0.0, highest = -100.0;

    for (double f = 100.0; f <= 20000.0; f += 100.0)
    {
        Oversampler os;
        prepare (os);
        const auto out = upsample (os, sine (cycleWindow + 64, f, rate, 0.3, 1.0));
        for (size_t k = 1; k < 4; ++k)
        {
            double a = 0.0, b = 0.0;
            for (size_t j = 0; j < cycleWindow; ++j)
            {
                // Output 4(j + 16) + k is the input interpolated at j + 8 + k / 4.
                const double t = static_cast<double> (j + 8) + static_cast<double> (k) / 4.0;
                const double w = 2.0 * kPi * f * t / rate + 0.3;
                a += out[4 * (j + 16) + k] * std::sin (w);
                b += out[4 * (j + 16) + k] * std::cos (w);
            }
            const double gainDb = 20.0 * std::log10 (2.0 * std::hypot (a, b) / cycleWindow);
            lowest = std::min (lowest, gainDb);
            highest = std::max (highest, gainDb);
            ASSERT_GE (gainDb, floorDb) << f << " Hz, phase " << k;
            ASSERT_LE (gainDb, ceilingDb) << f << " Hz, phase " << k;
        }
    }
    std::printf ("branch gain from 100 Hz to 20 kHz: %.3f dB to %.3f dB\n", lowest, highest);
}

TEST (Oversampler, ReadsTheCrestOfAQuarterRateSineBetweenSamples)
{
    // Samples fall 45 degrees off the crests, at 0.707 of the amplitude.
    Oversampler os;
    prepare (os);
    const auto out = upsample (os, sine (400, 12000.0, 48000.0, kPi / 4.0, 1.0));
    float peak = 0.0f;
    for (size_t i = 4 * 64; i < out.size() - 4 * 64; ++i)
        peak = std::max (peak, std::fabs (out[i]));
    EXPECT_NEAR (20.0 * std::log10 (peak), 0.0, 0.1);
}

TEST (Oversampler, ModeNoneCopiesAndZeroCountWritesNothing)
{
    Oversampler os;
    os.init();
    const std::vector<float> input { 1.0f, -2.0f, 3.0f };
    std::vector<float> out (3, 0.0f);
    os.upsample (out.data(), input.data(), 3);
    EXPECT_EQ (out, input);

    prepare (os);
    float untouched = 7.0f;
    os.upsample (&untouched, input.data(), 0);
    EXPECT_EQ (untouched, 7.0f);
}
