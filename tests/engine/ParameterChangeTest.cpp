#include "AudioMeasures.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

// A parameter changed during playback is heard as the change, never as a click,
// and the ceiling holds through it for every sample as the ceiling in force when
// that sample entered.
namespace
{
    constexpr double kRate = 48000.0;
    // A block boundary for both block sizes, 0.34 s in.
    constexpr size_t kChangeAt = 16384;
    constexpr size_t kWindow = 7200;  // 150 ms
    constexpr size_t kLength = kChangeAt + 2 * kWindow + 4800 + kWindow;

    struct Change
    {
        const char* name;
        const juce::String* id;
        float before, after;
        float toneDb, gainDb;
        // Whether the click stays at the steady output's level, at the default
        // attack and release and at 1 %: a limited tone whose ceiling moves, or
        // a limiter starting over after a true-peak switch, still clicks.
        bool clickFreeAtDefaults, clickFreeAtFastest;
    };

    struct Render
    {
        std::vector<std::vector<float>> out;
        int latencyBefore, latencyAfter;
    };

    Render render (const Change& change, double frequency, int block, float timing)
    {
        ProcessorHarness h;
        h.set (Parameters::airID, 0.0f);
        h.set (Parameters::gainID, change.gainDb);
        h.set (Parameters::attackID, timing);
        h.set (Parameters::releaseID, timing);
        h.set (*change.id, change.before);
        h.prepare (kRate, block);

        const auto tone = testsignals::sine (kLength, frequency, kRate, juce::Decibels::decibelsToGain (change.toneDb));
        const std::vector<float> first (tone.begin(), tone.begin() + kChangeAt), rest (tone.begin() + kChangeAt, tone.end());
        Render r;
        r.out = h.process ({ first, first }, { block });
        r.latencyBefore = h.processor->getLatencySamples();
        h.set (*change.id, change.after);
        r.latencyAfter = h.processor->getLatencySamples();
        const auto after = h.process ({ rest, rest }, { block });
        for (size_t c = 0; c < 2; ++c)
            r.out[c].insert (r.out[c].end(), after[c].begin(), after[c].end());
        return r;
    }

    float ceilingOf (const Change& change, bool after)
    {
        const float db = change.id == &Parameters::ceilingID ? (after ? change.after : change.before) : -0.1f;
        return juce::Decibels::decibelsToGain (db);
    }

    bool truePeakOf (const Change& change, bool after)
    {
        return change.id == &Parameters::truePeakID ? (after ? change.after : change.before) > 0.5f : true;
    }
}

TEST (ParameterChange, NoClickAndTheCeilingHeldAsEachSampleEntered)
{
    const Change changes[] = {
        { "Gain 0 -> +6 dB", &Parameters::gainID, 0.0f, 6.0f, -20.0f, 0.0f, true, true },
        { "Gain +6 -> 0 dB", &Parameters::gainID, 6.0f, 0.0f, -20.0f, 0.0f, true, true },
        { "Ceiling -0.1 -> -24 dB (its lowest)", &Parameters::ceilingID, -0.1f, -24.0f, -20.0f, 0.0f, false, false },
        { "Ceiling -1 -> -4 dB, limited", &Parameters::ceilingID, -1.0f, -4.0f, -3.0f, 6.0f, false, false },
        { "Ceiling -4 -> -1 dB, limited", &Parameters::ceilingID, -4.0f, -1.0f, -3.0f, 6.0f, true, false },
        { "True peak on -> off", &Parameters::truePeakID, 1.0f, 0.0f, -3.0f, 6.0f, true, false },
        { "True peak off -> on", &Parameters::truePeakID, 0.0f, 1.0f, -3.0f, 6.0f, false, false },
        { "Lookahead 5 -> 10 ms", &Parameters::lookaheadID, 5.0f, 10.0f, -3.0f, 6.0f, true, true },
        { "Mode Modern -> Punch", &Parameters::modeID, 0.0f, 3.0f, -3.0f, 6.0f, true, true },
    };

    for (const auto& change : changes)
        for (double frequency : { 100.0, 1000.0, 5000.0 })
            for (float timing : { 100.0f, 1.0f })
            {
                SCOPED_TRACE (juce::String (change.name) + ", " + juce::String (frequency) + " Hz, attack and release "
                              + juce::String (timing) + " %");
                const auto small = render (change, frequency, 64, timing);
                const auto large = render (change, frequency, 2048, timing);
                // The same change at the same sample: the same output, whatever the blocks.
                ASSERT_EQ (small.out, large.out);
                const auto& out = small.out[0];

                // The click: what lies above the band within 150 ms of the change's
                // reaching the output, against the steady output's own before and after.
                const double cutoff = frequency > 2000.0 ? 10000.0 : 5000.0;
                const size_t reached = kChangeAt + static_cast<size_t> (std::max (small.latencyBefore, small.latencyAfter));
                const double steady = std::max (measures::clickPeakDb (out, kRate, cutoff, kChangeAt - kWindow, kChangeAt),
                                                measures::clickPeakDb (out, kRate, cutoff, reached + kWindow + 4800, kLength));
                const double click = measures::clickPeakDb (out, kRate, cutoff, kChangeAt, reached + kWindow);
                if (timing == 100.0f ? change.clickFreeAtDefaults : change.clickFreeAtFastest)
                    EXPECT_LE (click, std::max (-90.0, steady + 6.0)) << "steady " << steady;

                // The ceiling each sample entered with: by the 16-times reading
                // where true peak is on, by the samples where it is off.
                const auto fine = measures::fineReading (out);
                for (size_t t = 0; t + 64 < out.size(); ++t)
                {
                    const bool enteredAfter = t >= kChangeAt + static_cast<size_t> (small.latencyBefore);
                    const bool truePeak = truePeakOf (change, t >= kChangeAt) && truePeakOf (change, enteredAfter);
                    const float bound = std::max (ceilingOf (change, enteredAfter), ceilingOf (change, t + 1 >= kChangeAt + static_cast<size_t> (small.latencyBefore)));
                    float level = std::fabs (out[t]);
                    if (truePeak)
                        for (size_t p = 0; p < 16; ++p)
                            level = std::max (level, std::fabs (fine[16 * t + p]));
                    ASSERT_LE (level, bound * (truePeak ? 1.0023f : 1.000001f)) << "sample " << t;
                }
            }
}
