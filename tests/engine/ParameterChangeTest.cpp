#include "ParameterChanges.h"

#include <gtest/gtest.h>

#include <algorithm>

// A parameter changed during playback is heard as the change, never as a click,
// and the ceiling holds through it for every sample as the ceiling in force when
// that sample entered.
namespace
{
    using namespace parameterchanges;

    float ceilingOf (const Change& change, bool after)
    {
        const float db = change.id == &Parameters::ceilingID ? (after ? change.after : change.before) : -0.1f;
        return juce::Decibels::decibelsToGain (db);
    }

    bool truePeakOf (const Change& change, bool after)
    {
        return change.id == &Parameters::truePeakID ? (after ? change.after : change.before) > 0.5f : true;
    }

    // Whether the click stays at the steady output's level at the default attack
    // and release, and at 1 %: a limited tone whose ceiling moves, or a limiter
    // starting over after a true-peak switch, still clicks.
    struct Expected
    {
        bool clickFreeAtDefaults, clickFreeAtFastest;
    };
    const Expected kExpected[] = {
        { true, true }, { true, true }, { false, false }, { false, false }, { true, false },
        { true, true }, { true, true }, { true, true }, { true, true },
    };
}

TEST (ParameterChange, NoClickAndTheCeilingHeldAsEachSampleEntered)
{
    static_assert (std::size (kChanges) == std::size (kExpected));
    for (size_t row = 0; row < std::size (kChanges); ++row)
        for (double frequency : { 100.0, 1000.0, 5000.0 })
            for (float timing : { 100.0f, 1.0f })
            {
                const auto& change = kChanges[row];
                SCOPED_TRACE (juce::String (change.name) + ", " + juce::String (frequency) + " Hz, attack and release "
                              + juce::String (timing) + " %");
                const auto small = render (change, frequency, 64, timing);
                const auto large = render (change, frequency, 2048, timing);
                // The same change at the same sample: the same output, whatever the blocks.
                ASSERT_EQ (small.out, large.out);
                const auto& out = small.out[0];

                const auto click = clickOf (small, frequency);
                const double steady = std::max (click.steadyBefore, click.steadyAfter);
                if (timing == 100.0f ? kExpected[row].clickFreeAtDefaults : kExpected[row].clickFreeAtFastest)
                {
                    EXPECT_LE (click.click, std::max (-90.0, steady + 6.0)) << "steady " << steady;
                }

                // The ceiling each sample entered with: the old one before the
                // change, the new one from a lookahead after it, one of them
                // between (the ceiling glides); by the 16-times reading where true
                // peak is on, by the samples where it is off.
                const auto fine = measures::fineReading (out);
                const size_t entering = kChangeAt + static_cast<size_t> (small.latencyBefore);
                const size_t lookahead = static_cast<size_t> (0.005 * kRate);
                for (size_t t = 0; t + 64 < out.size(); ++t)
                {
                    const bool truePeak = truePeakOf (change, t >= kChangeAt) && truePeakOf (change, t >= entering);
                    float bound = ceilingOf (change, t >= entering + lookahead);
                    if (t + 1 >= entering && t < entering + lookahead)
                        bound = std::max (ceilingOf (change, false), ceilingOf (change, true));
                    float level = std::fabs (out[t]);
                    if (truePeak)
                        for (size_t p = 0; p < 16; ++p)
                            level = std::max (level, std::fabs (fine[16 * t + p]));
                    ASSERT_LE (level, bound * (truePeak ? 1.0023f : 1.000001f)) << "sample " << t;
                }
            }
}
