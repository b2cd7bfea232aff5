#include "dsp/ReleaseTrack.h"
#include "reference/ReferenceLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The gain held notes keep: held levels exactly, falls at once, rises along two
// first-order stages, and the same curve as the plain form however the holds
// and the writing come.
namespace
{
    constexpr size_t kLength = 60000;
    constexpr size_t kRelease = 480; // 10 ms at 48 kHz
    constexpr float kRounding = 1e-7f;

    struct Track
    {
        std::vector<float> curve = std::vector<float> (kLength, 1.0f);
        lsp::dspu::ReleaseTrack track;

        Track()
        {
            track.set_release (kRelease);
            track.clear();
            track.set_curve (curve.data(), 0);
        }
    };
}

TEST (ReleaseTrack, HoldsItsLevelThenRisesSmoothlyToUnity)
{
    Track t;
    t.track.add (1000, 3000, 0.4f);
    t.track.advance (static_cast<int64_t> (kLength));
    const auto& c = t.curve;

    for (size_t i = 0; i <= 1000; ++i)
        ASSERT_EQ (c[i], 1.0f) << i;
    for (size_t i = 1001; i <= 3000; ++i)
        ASSERT_EQ (c[i], 0.4f) << i;

    // Two stages: the rise starts with no slope, never overshoots and never
    // turns back (but for the last bit's rounding); its steps change by a small
    // share of the depth per sample.
    float largestStep = 0.0f, largestCurvature = 0.0f;
    for (size_t i = 3001; i < kLength; ++i)
    {
        ASSERT_GE (c[i], c[i - 1] - kRounding) << i;
        ASSERT_LE (c[i], 1.0f) << i;
        largestStep = std::max (largestStep, c[i] - c[i - 1]);
        largestCurvature = std::max (largestCurvature, std::fabs ((c[i] - c[i - 1]) - (c[i - 1] - c[i - 2])));
    }
    EXPECT_LT (c[3001] - c[3000], 1e-5f);
    EXPECT_LT (largestStep, 0.6f / kRelease);
    EXPECT_LT (largestCurvature, 1.2f / (kRelease * kRelease));
    // Half way after about 1.7 release times, at unity once closer than -126 dB.
    EXPECT_NEAR (c[3000 + static_cast<size_t> (1.68 * kRelease)], 0.7f, 0.01f);
    EXPECT_EQ (c.back(), 1.0f);
}

TEST (ReleaseTrack, FallsToADeeperHoldAtOnceAndRisesToAShallowerOne)
{
    Track t;
    t.track.add (1000, 20000, 0.5f);
    t.track.add (2000, 2500, 0.25f);
    t.track.add (4000, 30000, 0.8f);
    t.track.end_hold (1000, 5000);
    t.track.advance (static_cast<int64_t> (kLength));
    const auto& c = t.curve;

    EXPECT_EQ (c[2000], 0.5f);
    EXPECT_EQ (c[2001], 0.25f);
    EXPECT_EQ (c[2500], 0.25f);
    // From 0.25 up toward 0.5 until the first hold ends, then on to 0.8.
    for (size_t i = 2502; i <= 5000; ++i)
        ASSERT_TRUE (c[i] >= c[i - 1] - kRounding && c[i] < 0.5f) << i;
    for (size_t i = 5002; i <= 30000; ++i)
        ASSERT_TRUE (c[i] >= c[i - 1] - kRounding && c[i] <= 0.8f + kRounding) << i;
    EXPECT_NEAR (c[30000], 0.8f, 1e-5f);
}

// A hold confirmed after the track was written rewrites it from its start; the
// holds beyond what is kept give way, the one ending first. Written in any
// order of calls, the curve is the plain form's, bit for bit.
TEST (ReleaseTrack, AnyOrderOfHoldsAndWritingGivesThePlainFormsCurve)
{
    std::mt19937 rng (11);
    for (int run = 0; run < 20; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        std::uniform_int_distribution<size_t> release (8, 4000);
        const size_t r = release (rng);
        Track fast;
        fast.track.set_release (r);
        std::vector<float> plainCurve (kLength, 1.0f);
        reference::ReleaseTrack plain;
        plain.set_release (r);
        const auto at = [&] (int64_t p) { return plainCurve.data() + p; };

        std::uniform_int_distribution<int> action (0, 9);
        std::uniform_int_distribution<int64_t> back (0, 600), ahead (0, 300), length (1, 6000), step (1, 2500);
        std::uniform_real_distribution<float> level (0.05f, 1.0f);
        std::vector<int64_t> starts;
        int64_t written = 0;
        while (written < static_cast<int64_t> (kLength) - 12000)
        {
            const int a = action (rng);
            if (a < 6)
            {
                // Often a burst of crests a few samples apart, more than are kept.
                const int count = a == 0 ? 80 : 1;
                int64_t from = std::max<int64_t> (written - back (rng), 0);
                for (int i = 0; i < count; ++i, from += 3 + ahead (rng) / 30)
                {
                    const int64_t to = from + length (rng);
                    const float l = level (rng);
                    fast.track.add (from, to, l);
                    plain.add (from, to, l, at);
                    starts.push_back (from);
                }
            }
            else if (a == 7 && run % 2 == 1)
            {
                // A new release time begins a segment where the track stands;
                // holds added then still count from there.
                const size_t other = release (rng);
                fast.track.set_release (other);
                plain.set_release (other);
            }
            else if (a == 6 && ! starts.empty())
            {
                const int64_t from = starts[std::uniform_int_distribution<size_t> (0, starts.size() - 1) (rng)];
                const int64_t cut = written + ahead (rng);
                fast.track.end_hold (from, cut);
                plain.end_hold (from, cut);
            }
            else
            {
                written += step (rng);
                fast.track.advance (written);
                plain.advance (written, at);
            }
        }
        ASSERT_EQ (fast.curve, plainCurve);
    }
}
