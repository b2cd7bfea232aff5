/*
 * Renders whole signals offline and compares the results sample by sample. Each render builds its
 * own processor, feeds it 512-sample blocks and applies parameter changes at block boundaries, so
 * nothing carries over from one render to the next. The first test repeats sessions with changes
 * in mid-stream and demands identical output. The second puts silence in front of the signal, cuts
 * the same number of samples off the output and compares that with the undelayed render.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// What the settings say is what the bounce contains, every time: the output is a
// function of the input, the settings and where in the audio they change, not of
// how fast the render runs or where the stream starts.
namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlockSize = 512;

    using Channels = std::vector<std::vector<float>>;

    struct Change
    {
        // Index of the host block before which the value is set: block 60 starts at sample 60 *
        // 512 = 30720, or 0.64 s. An index past the last block is never applied.
        int block;
        juce::String parameter;
        float value;
    };

    // Renders in host blocks, moving parameters between blocks as a host's
    // automation does, with no waiting between blocks.
    Channels render (const Channels& input, const std::vector<Change>& changes)
    {
        ProcessorHarness h;
        h.set (Parameters::gainID, 8.0f);
        h.set (Parameters::ceilingID, -1.0f);
        // Gain and ceiling are in place before preparing, whereas changes for block 0 arrive after
        // it and before the first audio.
        h.prepare (kRate, kBlockSize);
        Channels output (input.size());
        const auto length = static_cast<int> (input[0].size());
        for (int b = 0; b * kBlockSize < length; ++b)
        {
            // Changes for the same block are applied in list order, so the later of two for one
            // parameter wins.
            for (const auto& change : changes)
                if (change.block == b)
                    h.set (change.parameter, change.value);
            // The last block may be short: 144000 samples make 281 full blocks and one of 128.
            const auto n = static_cast<size_t> (std::min (kBlockSize, length - b * kBlockSize));
            Channels block;
            for (const auto& channel : input)
                block.emplace_back (channel.begin() + b * kBlockSize, channel.begin() + b * kBlockSize + static_cast<std::ptrdiff_t> (n));
            const auto out = h.process (block, { kBlockSize });
            for (size_t c = 0; c < input.size(); ++c)
                output[c].insert (output[c].end(), out[c].begin(), out[c].end());
        }
        return output;
    }

    // Walks the sizes of the first argument, so the second must have at least as many channels and
    // samples. A result of 0 means the compared samples are equal.
    float largestDifference (const Channels& a, const Channels& b)
    {
        float largest = 0.0f;
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t i = 0; i < a[c].size(); ++i)
                largest = std::max (largest, std::fabs (a[c][i] - b[c][i]));
        return largest;
    }
}

TEST (RepeatableRender, TheSameSessionGivesTheSameBounceEveryTime)
{
    const size_t n = static_cast<size_t> (3.0 * kRate);
    const Channels music { testsignals::musicLike (n, kRate, 1), testsignals::musicLike (n, kRate, 2) };
    struct Row
    {
        const char* name;
        std::vector<Change> changes;
    };
    const Row rows[] = {
        { "Air off and on again", { { 60, Parameters::airID, 0.0f }, { 150, Parameters::airID, 1.0f } } },
        { "Mode", { { 40, Parameters::modeID, 3.0f } } },
        { "Lookahead", { { 70, Parameters::lookaheadID, 18.0f } } },
        { "True Peak off", { { 90, Parameters::truePeakID, 0.0f } } },
        { "Ceiling", { { 110, Parameters::ceilingID, -6.0f } } },
        { "all of them", { { 10, Parameters::airID, 0.0f }, { 30, Parameters::modeID, 4.0f }, { 50, Parameters::lookaheadID, 2.0f },
                           { 80, Parameters::truePeakID, 0.0f }, { 100, Parameters::ceilingID, -3.0f }, { 120, Parameters::airID, 1.0f } } },
    };

    // Baseline without changes, shared by the rows to show that their changes reached the audio.
    const auto unchanged = render (music, {});
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto first = render (music, row.changes);
        // Two further renders are each held against the first, so three independent runs have to
        // agree exactly.
        EXPECT_EQ (largestDifference (first, render (music, row.changes)), 0.0f);
        EXPECT_EQ (largestDifference (first, render (music, row.changes)), 0.0f);
        // Guards against an empty success: if the changes were ignored, the renders would still
        // equal each other, but they would equal the baseline too.
        EXPECT_GT (largestDifference (first, unchanged), 1e-3f);
    }
}

// With Air off the whole chain is delays, the limiter and its oversampled
// sidechain: the same audio started later in the stream gives the same output,
// later, bit for bit. With Air on the convolution's rounding follows its
// partition grid, which starts with the stream.
TEST (RepeatableRender, WithAirOffTheOutputDoesNotDependOnWhereTheStreamStarts)
{
    const size_t n = static_cast<size_t> (kRate);
    struct Material
    {
        const char* name;
        Channels signal;
    };
    const Material materials[] = {
        { "music-like mix", { testsignals::musicLike (n, kRate, 1), testsignals::musicLike (n, kRate, 2) } },
        { "pink noise +6 dB more", { testsignals::scaled (testsignals::pinkNoise (n, 3), 2.0f), testsignals::scaled (testsignals::pinkNoise (n, 4), 2.0f) } },
        { "45 Hz sine", { testsignals::sine (n, 45.0, kRate, 1.0), testsignals::sine (n, 45.0, kRate, 1.0) } },
    };

    float largestWithAir = 0.0f;
    for (const auto& material : materials)
        for (bool truePeak : { true, false })
            for (bool air : { false, true })
            {
                // Both settings belong to block 0, so they hold from the first sample on, silence
                // included.
                const std::vector<Change> settings { { 0, Parameters::truePeakID, truePeak ? 1.0f : 0.0f },
                                                     { 0, Parameters::airID, air ? 1.0f : 0.0f } };
                const auto expected = render (material.signal, settings);
                // None of these is a multiple of the 512-sample host block, so the signal always
                // lands at a new place within a block: 1314 is 2 * 512 + 290, and 4800 is 9 * 512
                // + 192.
                for (size_t p : { size_t { 1 }, size_t { 2 }, size_t { 31 }, size_t { 64 }, size_t { 1314 }, size_t { 4800 } })
                {
                    SCOPED_TRACE (std::string (material.name) + ", true peak " + (truePeak ? "on" : "off") + ", Air "
                                  + (air ? "on" : "off") + ", " + std::to_string (p) + " samples of silence first");
                    auto late = material.signal;
                    for (auto& channel : late)
                        channel.insert (channel.begin(), p, 0.0f);
                    auto out = render (late, settings);
                    // Dropping as many samples as were put in front lines sample i up with sample
                    // i of the undelayed render and brings the lengths back together.
                    for (auto& channel : out)
                        channel.erase (channel.begin(), channel.begin() + static_cast<std::ptrdiff_t> (p));
                    const float difference = largestDifference (out, expected);
                    // With Air on the difference is recorded and printed but has no limit here.
                    // With Air off the first mismatch ends the test.
                    if (air)
                        largestWithAir = std::max (largestWithAir, difference);
                    else
                        ASSERT_EQ (difference, 0.0f);
                }
            }
    // The -300 dB floor is what gets printed if the largest difference is exactly zero, which has
    // no finite decibel value.
    std::printf ("largest difference with Air on: %.3g (%.1f dBFS)\n", largestWithAir, juce::Decibels::gainToDecibels (largestWithAir, -300.0f));
}
