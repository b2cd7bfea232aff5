#include "AudioMeasures.h"
#include "ProcessorHarness.h"
#include "SidechainReading.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double kRate = 48000.0;

    std::vector<std::vector<float>> limitAligned (ProcessorHarness& h, std::vector<std::vector<float>> input)
    {
        return h.processAligned (std::move (input), { 512 });
    }
}

// For every output sample, the four quarter-sample positions of the sidechain's
// reading that it stands for, times the gain it got, obey the ceiling.
TEST (TruePeak, QuarterSamplePositionsObeyTheCeiling)
{
    struct Row { const char* name; std::vector<std::vector<float>> input; };
    const Row rows[] = {
        { "white noise +20 dB", { signals::whiteNoise (24000, 10.0f, 1), signals::whiteNoise (24000, 10.0f, 2) } },
        { "fs/4 sine off its crests", { signals::quarterRateSine (24000, 2.0f), signals::quarterRateSine (24000, 1.5f) } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Air off: its pure delay is part of the latency, and the sidechain is the input.
        ProcessorHarness h;
        h.set (Parameters::airID, 0.0f);
        h.prepare (kRate, 512);
        const auto out = limitAligned (h, row.input);

        float worst = 0.0f;
        for (size_t c = 0; c < 2; ++c)
        {
            const auto reading = sidechainReading (row.input[c], kRate);
            for (size_t s = 0; s + 64 < out[c].size(); ++s)
            {
                const float x = row.input[c][s];
                if (std::fabs (x) < 0.05f)
                    continue;
                const float gain = out[c][s] / x;
                ASSERT_LE (std::fabs (out[c][s]), kDefaultThreshold) << s;
                for (size_t k = 0; k < 4; ++k)
                    worst = std::max (worst, std::fabs (reading[4 * s + k]) * gain);
            }
        }
        EXPECT_LE (worst, kDefaultThreshold * (1.0f + 1e-5f));
        EXPECT_GT (worst, 0.95f * kDefaultThreshold);
    }
}

// The waveform itself holds the ceiling: the output's true peak by a 16-times
// reading flat to 0.47 of the rate, and by a BS.1770 meter as the renderer
// prints it (hundredths), on dense material, near the top of the band and
// under fast gain changes. Each rate, each lookahead extreme, each mode and
// the shortest releases appear where they can fail.
TEST (TruePeak, TheReconstructedWaveformHoldsTheCeiling)
{
    struct Row
    {
        const char* name;
        double rate;
        float gainDb, ceilingDb, lookaheadMs, attack, release;
        int mode;
        bool air;
    };
    const Row rows[] = {
        { "pink noise", 48000.0, 8.0f, -1.0f, 5.0f, 100.0f, 100.0f, 0, true },
        { "music-like mix", 44100.0, 8.0f, -1.0f, 2.0f, 100.0f, 1.0f, 1, true },
        { "music-like mix", 96000.0, 8.0f, -1.0f, 20.0f, 100.0f, 1.0f, 4, true },
        { "inter-sample-peak bursts", 96000.0, 8.0f, -1.0f, 20.0f, 100.0f, 5.0f, 2, false },
        { "white noise -12 dBFS", 48000.0, 20.0f, -0.1f, 2.0f, 1.0f, 1.0f, 3, true },
        { "white noise -12 dBFS", 44100.0, 20.0f, -1.0f, 5.0f, 100.0f, 5.0f, 4, false },
        { "sine at 0.47 of the rate", 44100.0, 8.0f, -1.0f, 5.0f, 100.0f, 100.0f, 0, false },
        { "two tones at 0.44 and 0.46 of the rate", 48000.0, 8.0f, -1.0f, 2.0f, 1.0f, 1.0f, 3, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name) + " at " + juce::String (row.rate) + " Hz, " + juce::String (row.gainDb) + " dB into "
                      + juce::String (row.ceilingDb) + ", lookahead " + juce::String (row.lookaheadMs) + " ms, attack "
                      + juce::String (row.attack) + " %, release " + juce::String (row.release) + " %, mode " + juce::String (row.mode)
                      + ", Air " + (row.air ? "on" : "off"));
        const auto n = static_cast<size_t> (3.0 * row.rate);
        const juce::String name (row.name);
        std::vector<std::vector<float>> input;
        for (unsigned c = 1; c <= 2; ++c)
        {
            if (name.startsWith ("pink"))
                input.push_back (testsignals::pinkNoise (n, c));
            else if (name.startsWith ("music"))
                input.push_back (testsignals::musicLike (n, row.rate, c));
            else if (name.startsWith ("inter"))
                input.push_back (testsignals::interSamplePeakBursts (n, row.rate));
            else if (name.startsWith ("white"))
                input.push_back (testsignals::whiteNoise (n, 0.25f, c));
            else if (name.startsWith ("sine"))
                input.push_back (testsignals::sine (n, 0.47 * row.rate, row.rate, 1.0, c));
            else
                input.push_back (testsignals::twoTone (n, 0.44 * row.rate, 0.46 * row.rate, row.rate));
        }

        ProcessorHarness h;
        h.set (Parameters::gainID, row.gainDb);
        h.set (Parameters::ceilingID, row.ceilingDb);
        h.set (Parameters::lookaheadID, row.lookaheadMs);
        h.set (Parameters::attackID, row.attack);
        h.set (Parameters::releaseID, row.release);
        h.set (Parameters::modeID, static_cast<float> (row.mode));
        h.set (Parameters::airID, row.air ? 1.0f : 0.0f);
        h.prepare (row.rate, 512);
        const auto out = h.processAligned (input, { 512 });

        // From the first sample on: noise starts at full scale there, and what
        // the host drops with the latency (Air's pre-ringing) is not read.
        EXPECT_LE (measures::toDb (measures::finePeak (out, 0)), row.ceilingDb + 0.02);
        EXPECT_LE (measures::toDb (measures::bs1770TruePeak (out, row.rate, 0)), row.ceilingDb + 0.005);
    }
}
