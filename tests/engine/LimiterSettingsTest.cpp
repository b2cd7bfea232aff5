/*
 * Checks the step from parameter values to limiter settings, without a processor or any audio.
 * Mode indices and percentages are converted first. The result is then applied to a real
 * lsp::dspu::Limiter, whose sample counts are read back.
 */
#include "processor/LimiterSettings.h"

#include <gtest/gtest.h>

TEST (LimiterSettings, ModeChoicesMapToLimiterModes)
{
    using namespace lsp::dspu;
    struct Row { int index; LimiterMode mode; };
    // Indices outside 0 to 4 fall back to the first mode, so 5, -1 and 99 expect the same as 0.
    const Row rows[] = { { 0, CubicFlat }, { 1, CubicPointed }, { 2, ExpFlat }, { 3, ExpPointed },
                         { 4, LinearPointed }, { 5, CubicFlat }, { -1, CubicFlat }, { 99, CubicFlat } };
    for (const auto& row : rows)
        EXPECT_EQ (LimiterSettings::modeForIndex (row.index), row.mode) << row.index;
}

TEST (LimiterSettings, TimesAreSharesOfTheLookahead)
{
    // The threshold is the ceiling as a gain, 10^(-0.1/20) = 0.98855. Attack is 50 % of 5 ms, 2.5
    // ms; release is a share of twice the lookahead, here 10 ms.
    const auto s = LimiterSettings::fromParameters (-0.1f, 5.0f, 50.0f, 100.0f, 3);
    EXPECT_NEAR (s.threshold, 0.98855f, 1e-5f);
    EXPECT_EQ (s.lookaheadMs, 5.0f);
    EXPECT_EQ (s.attackMs, 50.0f * 0.01f * 5.0f);
    EXPECT_EQ (s.releaseMs, 100.0f * 0.01f * 5.0f * 2.0f);
    EXPECT_EQ (s.mode, lsp::dspu::ExpPointed);
}

// The worked geometry at the defaults: rates, frames, ramp and plateau lengths in
// samples. Frames are a sixteenth of the lookahead at most, and the full-length
// attack stops the longest frame short of the lookahead.
TEST (LimiterSettings, DefaultsGiveTheExpectedPatchGeometry)
{
    struct Row { double rate; bool truePeak; size_t lookahead, frame; int attackLen, plateauEnd, releaseEnd; };
    const Row rows[] = {
        { 48000.0, true,  960, 60, 450, 1861, 2822 },
        { 48000.0, false, 240, 15, 113, 466,  707 },
        { 44100.0, false, 220, 13, 104, 428,  649 },
    };
    const auto settings = LimiterSettings::fromParameters (-0.1f, 5.0f, 100.0f, 100.0f, 0);
    for (const auto& row : rows)
    {
        lsp::dspu::Limiter limiter;
        // Set up for the true-peak rate and 20 ms, the longest lookahead, before the row's own
        // rate is chosen.
        limiter.init (LimiterSettings::limiterRate (row.rate, true), 20.0f);
        limiter.set_sample_rate (LimiterSettings::limiterRate (row.rate, row.truePeak));
        settings.applyTo (limiter, true);
        EXPECT_EQ (limiter.get_lookahead(), row.lookahead);
        EXPECT_EQ (limiter.get_frame_length(), row.frame);
        EXPECT_EQ (limiter.get_attack_len(), row.attackLen);
        EXPECT_EQ (limiter.get_plateau_end(), row.plateauEnd);
        EXPECT_EQ (limiter.get_release_end(), row.releaseEnd);
    }
}
