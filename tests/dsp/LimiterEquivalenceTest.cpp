#include "SplitCalls.h"
#include "dsp/Limiter.h"
#include "reference/ReferenceLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr float kHuge[] = { 20.0f, 1e3f, 1e6f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity() };

    // Applies the same call to both limiters.
    template <typename Fn>
    void both (lsp::dspu::Limiter& fast, reference::Limiter& plain, Fn&& fn)
    {
        fn (fast);
        fn (plain);
    }

    // Sidechains that stress different paths: sparse peaks, dense noise, bursts,
    // noise with peaks up to the largest float and beyond, a tone whose crests
    // rise and fall slowly, so that holds are renewed, a low note with a melody
    // riding its crests that drops, stops and comes back, so that crests hold
    // and let go, and a bass line that bends, changes notes, pauses and swells,
    // with a second note over part of it, so that holds continue, resume and
    // end early, and dense crests keep many holds at once.
    constexpr int kMovingBass = 6;

    // pitch scales the moving bass line's notes.
    std::vector<float> sidechain (std::mt19937& rng, size_t n, int chosenKind = -1, float pitch = 1.0f)
    {
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::uniform_int_distribution<int> kind (0, kMovingBass);
        std::uniform_real_distribution<float> level (0.2f, 12.0f);
        std::vector<float> v (n, 0.0f);
        float phase = 0.0f;
        const int k = chosenKind >= 0 ? chosenKind : kind (rng);
        const float gain = level (rng);
        for (size_t i = 0; i < n; ++i)
        {
            if (k == 0)
                v[i] = (i % 97 == 0) ? gain * unit (rng) : 0.1f * unit (rng);
            else if (k == 1)
                v[i] = gain * unit (rng);
            else if (k == 2)
                v[i] = ((i / 500) % 2 == 0 ? gain : 0.3f) * unit (rng);
            else if (k == 3)
                v[i] = (i % 331 == 0) ? kHuge[(i / 331) % std::size (kHuge)] : gain * unit (rng);
            else if (k == 4)
                v[i] = gain * (1.0f + 0.2f * std::sin (static_cast<float> (i) * 3e-4f)) * std::sin (static_cast<float> (i) * 0.02f);
            else if (k == kMovingBass)
            {
                const float steps[] = { 1.0f, 1.33f, 0.9f, 1.8f };
                const float bend = 1.0f + 0.08f * std::sin (static_cast<float> (i) * 7e-4f);
                phase += 0.006f * pitch * steps[(i / 6000) % 4] * bend;
                const bool pause = i % 9000 < 800;
                const float swell = 1.0f + 0.3f * std::sin (static_cast<float> (i) * 2e-4f);
                const float second = (i / 15000) % 2 == 1 ? 0.7f * std::sin (1.5f * phase) : 0.0f;
                v[i] = pause ? 0.0f : gain * swell * (std::sin (phase) + second + 0.1f * std::sin (static_cast<float> (i) * 0.9f));
            }
            else
            {
                const size_t phrase = i % 24000;
                const float note = phrase < 12000 ? 1.0f : (phrase < 18000 ? 0.5f : 0.0f);
                v[i] = gain * (note * std::sin (static_cast<float> (i) * 0.0021f) + 0.2f * std::sin (static_cast<float> (i) * 0.13f));
            }
        }
        return v;
    }

    template <typename L>
    void configure (L& limiter, size_t rate, lsp::dspu::LimiterMode mode, float lookaheadMs, float attackPercent, float releasePercent)
    {
        limiter.init (192000, 20.0f);
        limiter.set_sample_rate (rate);
        limiter.set_threshold (0.8f, true);
        limiter.set_lookahead (lookaheadMs);
        limiter.set_attack (attackPercent * lookaheadMs);
        limiter.set_release (2.0f * releasePercent * lookaheadMs);
        limiter.set_mode (mode);
        limiter.update_settings();
    }

    // Runs input through in calls whose lengths are drawn at random up to longest.
    template <typename L>
    std::vector<float> inRandomCalls (L& limiter, const std::vector<float>& input, std::mt19937& rng, size_t longest)
    {
        std::uniform_int_distribution<size_t> callLength (1, longest);
        return gainInCalls (limiter, input, [&] { return callLength (rng); });
    }
}

// The curve depends on the sidechain alone, not on how it arrives: any split
// into calls gives the curve of one call, for both limiters.
TEST (LimiterEquivalence, AnySplitOfTheSidechainGivesTheSameCurve)
{
    std::mt19937 rng (77);
    std::uniform_int_distribution<int> modes (0, 11);
    std::uniform_real_distribution<float> lookaheadMs (2.0f, 20.0f);
    std::uniform_real_distribution<float> percent (0.01f, 1.0f);

    for (int run = 0; run < 12; ++run)
    {
        const size_t rate = run % 3 == 0 ? 48000 : (run % 3 == 1 ? 96000 : 192000);
        const auto mode = static_cast<lsp::dspu::LimiterMode> (modes (rng));
        // A full-length attack reaches back furthest, to the gains just output.
        const float la = lookaheadMs (rng), a = run % 2 == 0 ? 1.0f : percent (rng), r = percent (rng);
        const auto input = sidechain (rng, 30000);
        SCOPED_TRACE ("run " + std::to_string (run) + ", mode " + std::to_string (mode) + ", rate " + std::to_string (rate));

        lsp::dspu::Limiter whole, fast;
        reference::Limiter plain;
        configure (whole, rate, mode, la, a, r);
        configure (fast, rate, mode, la, a, r);
        configure (plain, rate, mode, la, a, r);

        std::vector<float> expected (input.size());
        whole.process (expected.data(), input.data(), input.size());
        ASSERT_EQ (inRandomCalls (fast, input, rng, run % 2 == 0 ? 70 : 9000), expected);
        ASSERT_EQ (inRandomCalls (plain, input, rng, run % 2 == 0 ? 5000 : 13), expected);
    }
}

// The optimised limiter must write exactly the reference's gain curve: every
// mode, random settings changed between blocks, blocks across chunk boundaries
// and the buffer shift.
TEST (LimiterEquivalence, GainCurvesAreBitIdenticalToTheReference)
{
    std::mt19937 rng (2024);
    std::uniform_int_distribution<int> modes (0, 11);
    std::uniform_real_distribution<float> lookaheadMs (2.0f, 20.0f);
    std::uniform_real_distribution<float> percent (0.01f, 1.0f);
    std::uniform_real_distribution<float> threshold (0.1f, 1.0f);
    std::uniform_int_distribution<size_t> blockSize (1, 20000);
    std::uniform_int_distribution<int> change (0, 5);

    for (size_t maxRate : { size_t { 48000 }, size_t { 192000 } })
    {
        for (int run = 0; run < 6; ++run)
        {
            lsp::dspu::Limiter fast;
            reference::Limiter plain;
            const size_t rate = maxRate == 48000 ? 48000 : (run % 2 == 0 ? 192000 : 48000);
            both (fast, plain, [&] (auto& l) { l.init (maxRate, 20.0f); l.set_sample_rate (rate); });

            for (int block = 0; block < 12; ++block)
            {
                const int what = change (rng);
                const auto mode = static_cast<lsp::dspu::LimiterMode> (modes (rng));
                const float la = lookaheadMs (rng);
                const float a = percent (rng), r = percent (rng), t = threshold (rng);
                both (fast, plain, [&] (auto& l) {
                    if (block == 0 || what == 0) l.set_mode (mode);
                    if (block == 0 || what == 1) { l.set_lookahead (la); l.set_attack (a * la); l.set_release (2.0f * r * la); }
                    if (block == 0 || what == 2) l.set_threshold (t, block == 0);
                    if (what == 3) l.set_sample_rate (rate == 48000 ? 48000 : (block % 2 == 0 ? 96000 : 192000));
                    l.update_settings();
                });

                const auto input = sidechain (rng, blockSize (rng));
                std::vector<float> fastGain (input.size()), plainGain (input.size());
                fast.process (fastGain.data(), input.data(), input.size());
                plain.process (plainGain.data(), input.data(), input.size());
                ASSERT_EQ (fastGain, plainGain) << "max rate " << maxRate << ", run " << run << ", block " << block;
            }
        }
    }
}

// The shortest attacks settle in frames of one sample, by a path of their own in
// the modes without holds.
TEST (LimiterEquivalence, FramesOfOneSampleMatchTheReference)
{
    std::mt19937 rng (31);
    for (auto mode : { lsp::dspu::CubicPointed, lsp::dspu::ExpPointed, lsp::dspu::LinearPointed, lsp::dspu::CubicEarly,
                       lsp::dspu::CubicFlat, lsp::dspu::ExpHeld })
        for (size_t rate : { size_t { 48000 }, size_t { 192000 } })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", rate " + std::to_string (rate));
            lsp::dspu::Limiter fast;
            reference::Limiter plain;
            configure (fast, rate, mode, 2.0f, 0.01f, 0.01f);
            configure (plain, rate, mode, 2.0f, 0.01f, 0.01f);
            ASSERT_EQ (fast.get_frame_length(), 1u);

            const auto input = sidechain (rng, 30000);
            ASSERT_EQ (inRandomCalls (fast, input, rng, 3000), inRandomCalls (plain, input, rng, 700));
        }
}

// Held notes are where the two differ most in how they work (holds kept and
// written as far as read, rewritten when a crest is confirmed late): a moving
// bass line in every mode, at the host and the four-times rate.
TEST (LimiterEquivalence, MovingBassLinesMatchTheReference)
{
    std::mt19937 rng (45);
    for (int mode = 0; mode < 12; ++mode)
        for (size_t rate : { size_t { 48000 }, size_t { 192000 } })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", rate " + std::to_string (rate));
            lsp::dspu::Limiter fast;
            reference::Limiter plain;
            const auto m = static_cast<lsp::dspu::LimiterMode> (mode);
            // At the four-times rate and the shortest lookahead the crests of the
            // line's upper partial come a short frame apart, each holding for two
            // of the bass note's spacings: more holds at once than are kept.
            const float lookaheadMs = rate == 48000 ? 5.0f : 2.0f;
            configure (fast, rate, m, lookaheadMs, 1.0f, 1.0f);
            configure (plain, rate, m, lookaheadMs, 1.0f, 1.0f);
            const auto input = sidechain (rng, 120000, kMovingBass, rate == 48000 ? 1.0f : 0.25f);
            ASSERT_EQ (inRandomCalls (fast, input, rng, 3000), inRandomCalls (plain, input, rng, 700));
        }
}
