#include "SplitCalls.h"
#include "TestSignals.h"
#include "dsp/Limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// A low note's crests lie further apart than the lookahead: the limiter holds
// the gain from crest to crest once they repeat, and lets go by the mode's own
// release when the next crest does not come, or comes quieter.
namespace
{
    constexpr size_t kRate = 48000;
    constexpr float kThreshold = 0.9f;

    const lsp::dspu::LimiterMode kModes[] = { lsp::dspu::CubicFlat, lsp::dspu::CubicPointed, lsp::dspu::ExpFlat,
                                              lsp::dspu::ExpPointed, lsp::dspu::LinearPointed };

    void configure (lsp::dspu::Limiter& limiter, lsp::dspu::LimiterMode mode, float lookaheadMs = 5.0f)
    {
        limiter.init (4 * kRate, 20.0f);
        limiter.set_sample_rate (kRate);
        limiter.set_threshold (kThreshold, true);
        limiter.set_lookahead (lookaheadMs);
        limiter.set_attack (lookaheadMs);
        limiter.set_release (2.0f * lookaheadMs);
        limiter.set_mode (mode);
        limiter.update_settings();
    }

    // The gain each sidechain sample gets: the curve with the lookahead removed.
    std::vector<float> alignedGain (lsp::dspu::LimiterMode mode, std::vector<float> sidechain, float lookaheadMs = 5.0f)
    {
        lsp::dspu::Limiter limiter;
        configure (limiter, mode, lookaheadMs);
        const size_t lookahead = limiter.get_lookahead();
        sidechain.resize (sidechain.size() + lookahead, 0.0f);
        auto gain = gainInCallsOf (limiter, sidechain, { 512 });
        gain.erase (gain.begin(), gain.begin() + static_cast<std::ptrdiff_t> (lookahead));
        return gain;
    }

    size_t loudestIn (const std::vector<float>& x, size_t from, size_t to)
    {
        size_t loudest = from;
        for (size_t i = from; i < to; ++i)
            if (std::fabs (x[i]) > std::fabs (x[loudest]))
                loudest = i;
        return loudest;
    }

    // 45 Hz at 48 kHz: 533 1/3 samples a half cycle, so every 60 half cycles
    // (32 000 samples) end on an exact zero crossing.
    constexpr double kNote = 45.0;
    constexpr size_t kHalfCycle = 533;
    constexpr size_t kNoteLength = 32000;

    // The patch an isolated peak of this level gets, from just after the peak on:
    // the mode's shape after a peak.
    std::vector<float> isolatedRelease (lsp::dspu::LimiterMode mode, float level)
    {
        std::vector<float> peak (20000, 0.0f);
        constexpr size_t at = 10000;
        peak[at] = level;
        const auto gain = alignedGain (mode, peak);
        return { gain.begin() + at + 1, gain.end() };
    }
}

TEST (LimiterLowNotes, AHeldNoteKeepsOneGainInEveryMode)
{
    for (auto mode : kModes)
        for (double frequency : { 20.0, 45.0, 150.0 })
            for (float lookaheadMs : { 2.0f, 20.0f })
            {
                SCOPED_TRACE ("mode " + std::to_string (mode) + ", " + std::to_string (frequency) + " Hz, lookahead "
                              + std::to_string (lookaheadMs) + " ms");
                const auto note = testsignals::sine (kRate, frequency, kRate, 4.0);
                const auto gain = alignedGain (mode, note, lookaheadMs);
                const auto settled = gain.begin() + kRate / 2;
                const auto end = gain.begin() + static_cast<std::ptrdiff_t> (note.size() - kRate / 10);
                const float lowest = *std::min_element (settled, end), highest = *std::max_element (settled, end);
                // The sample grid meets each crest a little differently: 0.001 dB.
                EXPECT_LE (highest / lowest, 1.0001f);
                EXPECT_NEAR (lowest, kThreshold / 4.0f, 1e-4f);
            }
}

// The note stops: its last crest holds until the next is due, and from there the
// gain is an isolated peak's release.
TEST (LimiterLowNotes, ANoteThatStopsIsLetGoByTheModesRelease)
{
    auto note = testsignals::sine (kNoteLength, kNote, kRate, 2.0);
    note.resize (kNoteLength + 8000, 0.0f);
    const size_t last = loudestIn (note, kNoteLength - kHalfCycle, kNoteLength);
    const size_t before = loudestIn (note, kNoteLength - 2 * kHalfCycle - 1, kNoteLength - kHalfCycle);
    const size_t due = last + (last - before);

    for (auto mode : kModes)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        const auto gain = alignedGain (mode, note);
        const auto release = isolatedRelease (mode, std::fabs (note[last]));

        // Until then the crest's reduction holds (an earlier crest's, a trace deeper, may end later).
        const float held = kThreshold / std::fabs (note[last]);
        for (size_t i = last + 1; i <= due; ++i)
            ASSERT_NEAR (gain[i], held, 1e-5f) << "held until the next crest is due, at " << i;
        // Within float rounding: a held note keeps the deepest of its crests' reductions, a trace apart.
        for (size_t j = 0; j < 1500; ++j)
            ASSERT_NEAR (gain[due + 1 + j], release[j], 1e-5f) << j << " samples after the missing crest";
    }
}

// The note drops by 6 dB: the first quieter crest needs less, and from where it
// falls the gain follows the release as above, until the quieter crests need
// their own reduction.
TEST (LimiterLowNotes, ANoteThatDropsIsLetGoByTheModesRelease)
{
    auto note = testsignals::sine (kNoteLength + 16000, kNote, kRate, 2.0);
    for (size_t i = kNoteLength; i < note.size(); ++i)
        note[i] *= 0.5f;
    const size_t last = loudestIn (note, kNoteLength - kHalfCycle, kNoteLength);
    const size_t before = loudestIn (note, kNoteLength - 2 * kHalfCycle - 1, kNoteLength - kHalfCycle);
    const size_t due = last + (last - before);

    for (auto mode : kModes)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        lsp::dspu::Limiter probe;
        configure (probe, mode);
        const auto gain = alignedGain (mode, note);
        const auto release = isolatedRelease (mode, std::fabs (note[last]));

        // The next quieter crest's attack starts an attack before it.
        const size_t untilNextAttack = kHalfCycle - static_cast<size_t> (probe.get_peak_offset()) - 1;
        for (size_t j = 0; j < untilNextAttack; ++j)
            ASSERT_NEAR (gain[due + 1 + j], release[j], 1e-5f) << j << " samples after the quieter crest";
        // Later the quieter crests hold their own, smaller reduction.
        EXPECT_NEAR (gain[note.size() - 2000], kThreshold / 1.0f, 1e-3f);
    }
}

// A kick over a held sub is an isolated peak: its reduction releases by the
// mode's shape down to the sub's held gain, and the sub's hold goes on under it.
TEST (LimiterLowNotes, AKickOverAHeldSubReleasesByTheModesShape)
{
    const size_t length = 3 * kNoteLength;
    const auto sub = testsignals::sine (length, kNote, kRate, 1.5);
    // A half cycle of 500 Hz, three times as loud, across the zero crossing at
    // 0.4 s, where the sub lies under the threshold for 100 samples either side.
    constexpr size_t crossing = 36 * kNoteLength / 60, halfKick = 48, near = 100;
    auto both = sub;
    for (size_t i = 0; i < halfKick; ++i)
        both[crossing - halfKick / 2 + i] += 3.0f * static_cast<float> (std::sin (3.14159265358979 * static_cast<double> (i) / halfKick));
    // The kick alone, as it stands in the mix.
    std::vector<float> kick (length, 0.0f);
    std::copy (both.begin() + crossing - near, both.begin() + crossing + near, kick.begin() + crossing - near);

    for (auto mode : kModes)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        const auto subGain = alignedGain (mode, sub), kickGain = alignedGain (mode, kick), gain = alignedGain (mode, both);
        ASSERT_LT (kickGain[crossing], subGain[crossing]);
        for (size_t i = crossing - 2000; i < crossing + 8000; ++i)
            ASSERT_EQ (gain[i], std::min (subGain[i], kickGain[i])) << i;
    }
}
