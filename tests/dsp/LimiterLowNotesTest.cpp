#include "AudioMeasures.h"
#include "MovingBass.h"
#include "SplitCalls.h"
#include "TestSignals.h"
#include "dsp/Limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// A low note's crests lie further apart than the lookahead: the limiter holds
// the gain from crest to crest once they repeat, follows the note as it bends,
// changes, fades or pauses, and lets go smoothly when it stops.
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
}

TEST (LimiterLowNotes, AHeldNoteKeepsOneGainInEveryMode)
{
    for (auto mode : kModes)
        for (double frequency : { 15.0, 19.0, 45.0, 150.0 })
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

// The note stops: its last crest holds for about two of its spacings (a note
// an octave lower would have come by then; a sine's crest rises within 1 dB of
// its level over 0.075 of a cycle, and holds for 13 times that), and from
// there the gain rises to unity along the release track: steadily, without a
// step, within a few release times.
TEST (LimiterLowNotes, ANoteThatStopsIsHeldThenLetGoSmoothly)
{
    auto note = testsignals::sine (kNoteLength, kNote, kRate, 2.0);
    note.resize (kNoteLength + 16000, 0.0f);
    const size_t last = loudestIn (note, kNoteLength - kHalfCycle, kNoteLength);
    const size_t before = loudestIn (note, kNoteLength - 2 * kHalfCycle - 1, kNoteLength - kHalfCycle);
    const size_t heldUntil = last + 19 * (last - before) / 10;
    const float held = kThreshold / std::fabs (note[last]);
    constexpr size_t kRelease = 480; // 10 ms at 48 kHz

    for (auto mode : kModes)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        const auto gain = alignedGain (mode, note);
        // Crests within 0.0005 dB count as equal: the held level may be that much shallower.
        for (size_t i = last; i <= heldUntil; ++i)
            ASSERT_NEAR (gain[i], held, 3e-5f) << "held, at " << i;
        for (size_t i = heldUntil + 1; i < gain.size(); ++i)
        {
            ASSERT_GE (gain[i], gain[i - 1] - 3e-5f) << i;
            ASSERT_LT (gain[i] - gain[i - 1], (1.0f - held) / kRelease) << i;
        }
        EXPECT_GT (gain[heldUntil + 10 * kRelease], 0.999f);
    }
}

// The note drops by 6 dB: the gain moves up to the quieter crests' level once
// they have come, along the release track, and never above it: no release and
// attack again at each crest.
TEST (LimiterLowNotes, ANoteThatDropsMovesToItsNewLevelWithoutARattle)
{
    auto note = testsignals::sine (kNoteLength + 16000, kNote, kRate, 2.0);
    for (size_t i = kNoteLength; i < note.size(); ++i)
        note[i] *= 0.5f;
    const size_t last = loudestIn (note, kNoteLength - kHalfCycle, kNoteLength);
    const float loud = kThreshold / std::fabs (note[last]), quiet = kThreshold / 1.0f;

    for (auto mode : kModes)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        const auto gain = alignedGain (mode, note);
        for (size_t i = last; i < gain.size() - 2000; ++i)
        {
            ASSERT_GE (gain[i], gain[i - 1] - 3e-5f) << i;
            ASSERT_LE (gain[i], quiet + 3e-5f) << i;
        }
        EXPECT_NEAR (gain[last + kHalfCycle], loud, 1e-5f);
        EXPECT_NEAR (gain[gain.size() - 2000], quiet, 1e-4f);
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

// Bass as music plays it, through the limiter alone at the host rate: the gain
// modulates each case no more than x42-dpl does (see MovingBass.h).
TEST (LimiterLowNotes, MovingBassModulatesTheGainNoMoreThanThePeer)
{
    constexpr double rate = kRate;
    const float drive = std::pow (10.0f, movingbass::kGainDb / 20.0f);
    for (const auto& c : movingbass::cases())
    {
        const auto input = testsignals::scaled (c.make (rate), drive);
        for (auto mode : kModes)
        {
            SCOPED_TRACE (c.name + ", mode " + std::to_string (mode));
            lsp::dspu::Limiter limiter;
            configure (limiter, mode);
            limiter.set_threshold (std::pow (10.0f, movingbass::kCeilingDb / 20.0f), true);
            limiter.update_settings();
            auto sidechain = input;
            sidechain.resize (input.size() + limiter.get_lookahead(), 0.0f);
            const auto gain = gainInCallsOf (limiter, sidechain, { 512 });
            std::vector<float> out (input.size());
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = input[i] * gain[i + limiter.get_lookahead()];

            const bool plateau = mode % 4 == lsp::dspu::VariantFlat;
            const double d = measures::gainModulationDb ({ input }, { out }, rate, kRate, input.size() - kRate / 4);
            EXPECT_LE (d, movingbass::limitDb (c, plateau));
        }
    }
}
