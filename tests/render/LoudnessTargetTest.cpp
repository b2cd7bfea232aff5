/*
 * Runs findGainForLoudness against made-up loudness curves, so the search is tested without
 * rendering audio. Each case counts the calls to its curve, checks that the gains tried stay in
 * range, then checks either the gain found or the words of the error.
 */
#include "LoudnessTarget.h"

#include <gtest/gtest.h>

#include <cmath>

// Loudness against gain shaped as a limiter makes it: dB for dB until the
// ceiling is reached, then ever flatter.
struct TargetCase
{
    const char* name;
    double target;
    std::function<double (float)> loudness;
    bool reachable;
    const char* errorWords;
};

TEST (LoudnessTarget, ReachesWhatTheGainRangeAllowsAndSaysWhyNot)
{
    // Above 0 dB the slope is 1 / (1 + g / 6), so 24 dB of gain adds only about 9.7 dB. The -12.5
    // target needs a gain near 14.9 dB.
    const auto limited = [] (float g) { return g < 0.0f ? -20.0 + g : -20.0 + 6.0 * std::log1p (g / 6.0); };
    // The out-of-reach curves miss even at the range's ends: -30 + 0.2 * 24 = -25.2 stays below
    // -14, and -5 - 0.1 * 24 = -7.4 stays above it.
    const std::vector<TargetCase> cases {
        { "linear", -14.0, [] (float g) { return -20.0 + g; }, true, "" },
        { "into heavy limiting", -12.5, limited, true, "" },
        { "quieter than the input", -33.0, limited, true, "" },
        { "too quiet at +24 dB", -14.0, [] (float g) { return -30.0 + 0.2 * g; }, false, "too quiet" },
        { "too loud at -24 dB", -14.0, [] (float g) { return -5.0 + 0.1 * g; }, false, "too loud" },
        { "silence", -14.0, [] (float) { return -HUGE_VAL; }, false, "no integrated loudness" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessSearch search;
        search.targetLufs = c.target;
        int calls = 0;
        const auto result = findGainForLoudness (search, [&] (float g) {
            ++calls;
            EXPECT_GE (g, search.minGainDb);
            EXPECT_LE (g, search.maxGainDb);
            return c.loudness (g);
        });
        EXPECT_EQ (result.reached, c.reachable) << result.error;
        EXPECT_EQ (result.renders, calls);
        EXPECT_LE (calls, search.maxRenders);
        if (c.reachable)
        {
            EXPECT_NEAR (c.loudness (result.gainDb), c.target, search.toleranceLu);
            // Exact equality: the loudness reported must be the one measured at the returned gain,
            // not an estimate between two renders.
            EXPECT_EQ (result.loudnessLufs, c.loudness (result.gainDb));
        }
        else
        {
            EXPECT_TRUE (result.error.contains (c.errorWords)) << result.error;
        }
    }
}
