#include "SplitCalls.h"
#include "TestSignals.h"
#include "dsp/Limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using lsp::dspu::Limiter;
using lsp::dspu::LimiterMode;

namespace
{
    struct Settings
    {
        LimiterMode mode = lsp::dspu::CubicPointed;
        size_t rate = 48000;
        float lookaheadMs = 5.0f;
        float attackMs = 5.0f;
        float releaseMs = 10.0f;
        float threshold = 0.9f;
        size_t maxRate = 192000;
    };

    void configure (Limiter& limiter, const Settings& s)
    {
        limiter.init (s.maxRate, 20.0f);
        limiter.set_sample_rate (s.rate);
        limiter.set_threshold (s.threshold, true);
        limiter.set_lookahead (s.lookaheadMs);
        limiter.set_attack (s.attackMs);
        limiter.set_release (s.releaseMs);
        limiter.set_mode (s.mode);
        limiter.update_settings();
    }

    std::vector<float> run (Limiter& limiter, const std::vector<float>& sidechain)
    {
        std::vector<float> gain (sidechain.size());
        limiter.process (gain.data(), sidechain.data(), sidechain.size());
        return gain;
    }

    const auto noise = testsignals::whiteNoise;

    // The patch shape S(i) written from its definition, in double precision.
    double expectedShape (size_t mode, int i, int a, int p, int e, int A, int R)
    {
        const size_t family = mode / 4;
        if (i < a)
        {
            const double t = (i + 1.0) / (a + 1.0);
            if (family == 0)
                return 3.0 * t * t - 2.0 * t * t * t;
            if (family == 1)
                return std::expm1 (2.0 / A * (i + 1.0)) / std::expm1 (2.0 / A * (a + 1.0));
            return t;
        }
        if (i < p)
            return 1.0;

        const double u = static_cast<double> (i - p) / (e - p);
        if (family == 0)
            return 1.0 - (3.0 * u * u - 2.0 * u * u * u);
        if (family == 1)
        {
            const double kr = 2.0 / R;
            const double F = std::exp (-kr * (e - p));
            return (1.0 - F * std::exp (kr * (i - p))) / (1.0 - F);
        }
        return 1.0 - u;
    }
}

TEST (Limiter, StorageAndLookaheadFollowRateAndTime)
{
    Limiter limiter;
    limiter.init (192000, 20.0f);
    EXPECT_EQ (limiter.get_max_lookahead(), 3840u);
    limiter.init (176400, 20.0f);
    EXPECT_EQ (limiter.get_max_lookahead(), 3528u);

    limiter.set_sample_rate (48000);
    limiter.set_lookahead (5.0f);
    EXPECT_EQ (limiter.get_lookahead(), 240u);
    limiter.set_sample_rate (44100);
    EXPECT_EQ (limiter.get_lookahead(), 220u);
    limiter.set_sample_rate (176400);
    EXPECT_EQ (limiter.get_lookahead(), 882u);

    limiter.set_sample_rate (48000);
    limiter.set_lookahead (50.0f);
    EXPECT_EQ (limiter.get_lookahead_ms(), 20.0f);
    EXPECT_EQ (limiter.get_lookahead(), 960u);
}

TEST (Limiter, QuietSidechainGivesUnityGainInEveryMode)
{
    for (size_t mode = 0; mode < 12; ++mode)
    {
        Limiter limiter;
        configure (limiter, { static_cast<LimiterMode> (mode) });
        const auto gain = run (limiter, noise (20000, 0.9f, 1));
        for (float g : gain)
            ASSERT_EQ (g, 1.0f) << "mode " << mode;
    }
}

// One peak of 2.0 against a 0.9 threshold: the curve is exactly one patch,
// 1 - v * S(i), aligned so that the peak meets its reduction after the lookahead.
// The attack is limited to lookahead + 1 - the longest frame (a sixteenth of the
// lookahead), so that a patch made when a frame completes never reaches a gain
// already output; every patch holds full depth a frame before and after its peak.
TEST (Limiter, SinglePeakIsOnePatchOfTheModesShape)
{
    constexpr int la = 240, R = 480, F = la / 16, A = la + 1 - F, top = F - 1;
    const int geometry[4][2] = { { A - top, A + top + 1 }, { A / 2, A + R / 2 }, { A / 2, A + top + 1 }, { A - top, A + R / 2 } };
    constexpr size_t m = 1000;
    constexpr float x = 2.0f, threshold = 0.9f;
    const double v = (x - (threshold - 1e-6f)) / x;

    for (size_t mode = 0; mode < 12; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        Limiter limiter;
        configure (limiter, { static_cast<LimiterMode> (mode) });

        const int a = geometry[mode % 4][0], p = geometry[mode % 4][1], e = A + R + 1;
        EXPECT_EQ (limiter.get_frame_length(), static_cast<size_t> (F));
        EXPECT_EQ (limiter.get_attack_len(), a);
        EXPECT_EQ (limiter.get_plateau_end(), p);
        EXPECT_EQ (limiter.get_release_end(), e);
        EXPECT_EQ (limiter.get_peak_offset(), A);

        std::vector<float> sidechain (4096, 0.0f);
        sidechain[m] = x;
        const auto gain = run (limiter, sidechain);

        EXPECT_EQ (gain[m + la], (threshold - 1e-6f) / x);
        const int start = static_cast<int> (m) - A + la;
        for (int k = 0; k < static_cast<int> (gain.size()); ++k)
        {
            const int i = k - start;
            if (i < 0 || i >= e)
                ASSERT_EQ (gain[static_cast<size_t> (k)], 1.0f) << "outside the patch at " << k;
            else
                ASSERT_NEAR (gain[static_cast<size_t> (k)], 1.0 - v * expectedShape (mode, i, a, p, e, A, R), 2e-5)
                    << "patch index " << i;
        }
    }
}

// Patches combine by the smaller gain, so the ramps of later crests do not push
// earlier ones further down: every crest of a steady tone, in any mode and any
// split into calls, reads the threshold.
TEST (Limiter, EveryCrestOfASteadyToneMeetsTheThreshold)
{
    // 48 samples per cycle, sampled on its crests, so that all crests are equal.
    const auto tone = testsignals::sine (48000, 1000.0, 48000.0, 3.0);
    const std::vector<size_t> splits[] = { { 48000 }, { 64 }, { 1, 511, 4096, 7 } };

    for (size_t mode = 0; mode < 12; ++mode)
        for (const auto& split : splits)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", first call " + std::to_string (split[0]));
            Settings s;
            s.mode = static_cast<LimiterMode> (mode);
            Limiter limiter;
            configure (limiter, s);
            const size_t la = limiter.get_lookahead();

            const auto gain = gainInCallsOf (limiter, tone, split);

            for (size_t crest = 12; crest + la < tone.size(); crest += 24)
            {
                const float product = std::fabs (tone[crest]) * gain[crest + la];
                ASSERT_LE (product, s.threshold) << crest;
                ASSERT_GE (product, s.threshold - 3e-6f) << crest;
            }
        }
}

// In the modes that hold, equal crests no further apart than the plateau after a
// peak keep the gain still: crests that the hold already brings to the threshold
// renew it. Here the crests are exactly a plateau apart.
TEST (Limiter, HoldingModesKeepASteadyToneAtOneGain)
{
    const auto tone = testsignals::sine (48000, 100.0, 48000.0, 3.0);
    for (size_t mode : { 1u, 3u, 5u, 7u, 9u, 11u })
        for (size_t call : { size_t { 64 }, size_t { 4096 } })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", calls of " + std::to_string (call));
            Settings s;
            s.mode = static_cast<LimiterMode> (mode);
            Limiter limiter;
            configure (limiter, s);
            ASSERT_EQ (static_cast<size_t> (limiter.get_plateau_end() - limiter.get_peak_offset()), 240u);

            const auto gain = gainInCallsOf (limiter, tone, { call });

            const auto settled = gain.begin() + 4800;
            const float lowest = *std::min_element (settled, gain.end());
            const float highest = *std::max_element (settled, gain.end());
            EXPECT_EQ (lowest, highest);
            EXPECT_NEAR (lowest, (s.threshold - 1e-6f) / 3.0f, 1e-6f);
        }
}

// Peaks from just over the threshold to the largest float: every frame settles,
// and each patch brings its own peak down in one step.
TEST (Limiter, PeaksOfAnySizeSettleUnderTheThreshold)
{
    const float peaks[] = { 20.0f, 1e3f, 1e6f, std::numeric_limits<float>::max() };
    for (size_t mode : { 0u, 1u, 4u, 5u, 8u })
        for (float peak : peaks)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", peak " + std::to_string (peak));
            Settings s;
            s.mode = static_cast<LimiterMode> (mode);
            s.rate = 192000;
            Limiter limiter;
            configure (limiter, s);
            const size_t la = limiter.get_lookahead();

            auto sidechain = noise (20000, 2.0f, static_cast<unsigned> (mode));
            for (size_t k = 500; k < sidechain.size(); k += 701)
                sidechain[k] = (k % 2 == 0) ? peak : -peak;
            sidechain[9000] = sidechain[9001] = peak;

            const auto gain = run (limiter, sidechain);
            for (size_t k = la; k < gain.size(); ++k)
                ASSERT_LE (std::fabs (sidechain[k - la]) * gain[k], s.threshold) << k;
        }
}

// A patch holds full depth across its frame, and a frame begins at the first
// sample above the threshold, so a flat run one frame long is settled by the
// patch of its first sample alone, however deep the reduction and wherever it
// lies: its curve is a single peak's. (Were the plateau to round above the peak's
// gain, each sample of the run would take a patch of its own, a whole attack
// long, and deep steady overload would cost the limiter hundreds of times more.)
TEST (Limiter, AFlatRunOfOneFrameTakesOnePatchAtAnyDepth)
{
    for (size_t mode = 0; mode < 12; ++mode)
        for (float overDb = 20.0f; overDb <= 80.0f; overDb += 1.0f)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", " + std::to_string (overDb) + " dB over");
            Settings s;
            s.mode = static_cast<LimiterMode> (mode);
            s.rate = 192000;
            const float level = s.threshold * std::pow (10.0f, overDb / 20.0f);

            Limiter single;
            configure (single, s);
            const size_t frame = single.get_frame_length();
            ASSERT_GT (frame, 8u);
            // Anywhere in the stream: its first sample begins the frame.
            const size_t at = 20 * frame + 7;
            std::vector<float> sidechain (at + 4096, 0.0f);
            sidechain[at] = level;
            const auto expected = run (single, sidechain);

            Limiter flat;
            configure (flat, s);
            std::fill_n (sidechain.begin() + static_cast<std::ptrdiff_t> (at), frame, level);
            ASSERT_EQ (run (flat, sidechain), expected);
        }
}

TEST (Limiter, LoweringTheThresholdRescalesGainsNotYetOutput)
{
    // Only a lower threshold, not set immediately, rescales: by new / old.
    struct Case { float newThreshold; bool immediate; float expectedRatio; };
    const Case cases[] = { { 0.45f, false, 0.45f / 0.9f }, { 1.8f, false, 1.0f }, { 0.45f, true, 1.0f } };

    for (const auto& c : cases)
    {
        Limiter changed, reference;
        configure (changed, {});
        configure (reference, {});
        // A frame's length of silence after the noise completes every frame, so
        // that none is left to settle under the new threshold.
        auto loud = noise (273 * changed.get_frame_length(), 2.0f, 7);
        loud.resize (loud.size() + changed.get_frame_length(), 0.0f);
        run (changed, loud);
        run (reference, loud);

        changed.set_threshold (c.newThreshold, c.immediate);
        changed.update_settings();
        EXPECT_EQ (changed.get_threshold(), c.newThreshold);

        const std::vector<float> silence (changed.get_lookahead(), 0.0f);
        const auto out = run (changed, silence);
        const auto ref = run (reference, silence);
        for (size_t k = 0; k < out.size(); ++k)
            ASSERT_EQ (out[k], ref[k] * c.expectedRatio) << k;
    }
}

TEST (Limiter, ZeroCountWritesNothingAndChangesNothing)
{
    Limiter limiter, twin;
    configure (limiter, {});
    configure (twin, {});

    float untouched = -5.0f;
    const float sidechain = 3.0f;
    limiter.process (&untouched, &sidechain, 0);
    EXPECT_EQ (untouched, -5.0f);

    const auto input = noise (3000, 2.0f, 3);
    EXPECT_EQ (run (limiter, input), run (twin, input));
}

TEST (Limiter, LongCallEqualsChunkSizedCallsAcrossTheBufferShift)
{
    // A small storage (20 ms at 48 kHz) makes the buffer shift happen within these calls.
    Settings s;
    s.mode = lsp::dspu::ExpFlat;
    s.maxRate = 48000;
    Limiter whole, split;
    configure (whole, s);
    configure (split, s);

    const auto input = noise (20000, 3.0f, 11);
    const auto expected = run (whole, input);

    EXPECT_EQ (gainInCallsOf (split, input, { 8192, 8192, 3616 }), expected);
}

// The defining property: the sidechain times its aligned gain never exceeds the
// threshold, whatever the mode, times, block sizes and input.
TEST (Limiter, AlignedProductNeverExceedsThreshold)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> percent (0.01f, 1.0f);
    std::uniform_real_distribution<float> lookahead (2.0f, 20.0f);
    std::uniform_int_distribution<size_t> blockSize (1, 5000);

    for (size_t mode = 0; mode < 12; ++mode)
    {
        Settings s;
        s.mode = static_cast<LimiterMode> (mode);
        s.rate = 96000;
        s.lookaheadMs = lookahead (rng);
        s.attackMs = percent (rng) * s.lookaheadMs;
        s.releaseMs = percent (rng) * s.lookaheadMs * 2.0f;
        s.threshold = 0.5f;
        Limiter limiter;
        configure (limiter, s);
        const size_t la = limiter.get_lookahead();

        const auto input = noise (40000, 8.0f, static_cast<unsigned> (mode));
        const auto gain = gainInCalls (limiter, input, [&] { return blockSize (rng); });

        for (size_t k = la; k < gain.size(); ++k)
        {
            ASSERT_GT (gain[k], 0.0f);
            ASSERT_LE (std::fabs (input[k - la]) * gain[k], s.threshold) << "mode " << mode << " at " << k;
        }
    }
}

TEST (Limiter, NonFiniteSidechainNeitherHangsNorPoisonsTheCurve)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (size_t mode : { 0u, 5u, 8u })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        Settings s;
        s.mode = static_cast<LimiterMode> (mode);
        Limiter limiter, twin;
        configure (limiter, s);
        configure (twin, s);
        const size_t la = limiter.get_lookahead();

        std::vector<float> clean (8192, 0.0f);
        clean[3000] = 2.0f;
        auto burst = clean;
        for (size_t k = 1000; k < 1010; ++k)
            burst[k] = inf;
        burst[1010] = nan;
        burst[1011] = -inf;

        const auto gain = run (limiter, burst);
        const auto reference = run (twin, clean);

        for (float g : gain)
            ASSERT_TRUE (std::isfinite (g));
        EXPECT_LT (gain[1005 + la], 1e-6f);

        // Past the burst's patch the curve is the one clean input gives.
        const size_t patchReach = static_cast<size_t> (limiter.get_release_end() - limiter.get_peak_offset());
        for (size_t k = 1012 + patchReach + la; k < gain.size(); ++k)
            ASSERT_EQ (gain[k], reference[k]) << k;
    }
}

TEST (Limiter, GainStaysWithinZeroAndOneForPeaksNearTheLargestFloat)
{
    // Against such peaks the patch depth rounds to 1, where a shape value rounded
    // just above 1 or below 0 would turn the gain negative or above 1 (and the
    // next measurement infinite).
    const float largest = std::numeric_limits<float>::max();
    struct Row { size_t rate; float lookaheadMs, attackMs, releaseMs, threshold; bool throughout; };
    const Row rows[] = {
        { 96000, 10.7891f, 7.3f, 13.1f, 0.998054f, false },
        { 192000, 7.36227f, 7.028f, 7.633f, 0.530619f, true },
    };

    for (const auto& row : rows)
    {
        for (size_t mode = 0; mode < 12; ++mode)
        {
            SCOPED_TRACE (std::to_string (row.rate) + " Hz, mode " + std::to_string (mode));
            Settings s { static_cast<LimiterMode> (mode), row.rate, row.lookaheadMs, row.attackMs, row.releaseMs, row.threshold, 192000 };
            Limiter limiter;
            configure (limiter, s);

            // Either hot noise with a few such peaks, or nothing but them.
            auto sidechain = noise (20000, 2.0f, static_cast<unsigned> (mode));
            for (size_t k = 0; k < sidechain.size(); ++k)
                if (row.throughout)
                    sidechain[k] = -largest;
                else if (k % 1777 == 1000)
                    sidechain[k] = (k % 2 == 0) ? largest : -largest;

            for (float g : run (limiter, sidechain))
                ASSERT_TRUE (g >= 0.0f && g <= 1.0f) << g;
        }
    }
}

TEST (Limiter, ExponentialReleaseStaysFiniteAfterALongAttack)
{
    // The processor's Warm and Punch modes at attack 100 %, release 1 %: the
    // release ramp is a few samples steep and starts far into the patch, where
    // its exponential, taken from the patch's start, overflowed.
    for (size_t mode : { 4u, 5u, 6u, 7u })
    {
        for (size_t rate : { size_t { 48000 }, size_t { 192000 } })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", " + std::to_string (rate) + " Hz");
            Settings s { static_cast<LimiterMode> (mode), rate, 10.6f, 10.6f, 0.212f, 0.1f, 192000 };
            Limiter limiter;
            configure (limiter, s);
            for (float g : run (limiter, noise (20000, 4.0f, static_cast<unsigned> (mode))))
                ASSERT_TRUE (g >= 0.0f && g <= 1.0f) << g;
        }
    }
}

TEST (Limiter, UnknownModeIsIgnored)
{
    Limiter limiter;
    configure (limiter, { lsp::dspu::ExpFlat });
    limiter.set_mode (static_cast<LimiterMode> (12));
    limiter.update_settings();
    EXPECT_EQ (limiter.get_mode(), static_cast<size_t> (lsp::dspu::ExpFlat));

    std::vector<float> sidechain (2000, 0.0f);
    sidechain[500] = 4.0f;
    const auto gain = run (limiter, sidechain);
    EXPECT_NEAR (gain[500 + limiter.get_lookahead()], (0.9f - 1e-6f) / 4.0f, 1e-6f);
}

// clear() forgets the signal as a fresh init does: a loud stream stopped
// mid-frame, with a hold pending, and then cleared, gives the same curve as a
// limiter that never saw it, in every mode (including after a lower threshold
// that was still being approached).
TEST (Limiter, ClearForgetsTheSignalAsInitDoes)
{
    const auto loud = noise (30011, 6.0f, 5);
    const auto probe = noise (20000, 3.0f, 6);
    for (size_t mode = 0; mode < 12; ++mode)
    {
        SCOPED_TRACE (mode);
        Settings s;
        s.mode = static_cast<LimiterMode> (mode);
        Limiter used, fresh;
        configure (used, s);
        configure (fresh, s);
        run (used, loud);
        used.set_threshold (0.5f, false);
        used.clear();
        fresh.set_threshold (0.5f, true);
        EXPECT_EQ (run (used, probe), run (fresh, probe));
    }
}
