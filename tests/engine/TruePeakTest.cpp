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

// The output's true peak stays at the ceiling as a BS.1770 meter reads it and
// as a finer reading does, on dense material too, with Air on and off.
TEST (TruePeak, OutputMeetsTheCeilingByBS1770AndAFinerReading)
{
    const size_t n = static_cast<size_t> (5.0 * kRate);
    struct Material { const char* name; std::vector<std::vector<float>> signal; float gainDb; double bs1770Margin, fineMargin; };
    const Material materials[] = {
        { "pink noise +8 dB", { testsignals::pinkNoise (n, 1), testsignals::pinkNoise (n, 2) }, 8.0f, 0.1, 0.2 },
        { "music-like mix +8 dB", { testsignals::musicLike (n, kRate, 1), testsignals::musicLike (n, kRate, 2) }, 8.0f, 0.1, 0.2 },
        { "inter-sample-peak bursts +8 dB", { testsignals::interSamplePeakBursts (n, kRate), testsignals::interSamplePeakBursts (n, kRate) }, 8.0f, 0.1, 0.2 },
        // 20 dB of fast gain change on full-band noise.
        { "white noise -12 dBFS +20 dB", { testsignals::whiteNoise (n, 0.25f, 3), testsignals::whiteNoise (n, 0.25f, 4) }, 20.0f, 0.1, 0.5 },
    };

    for (const auto& m : materials)
        for (bool air : { true, false })
            for (float ceilingDb : { -1.0f, -0.1f })
            {
                SCOPED_TRACE (juce::String (m.name) + ", Air " + (air ? "on" : "off") + ", ceiling " + juce::String (ceilingDb));
                ProcessorHarness h;
                h.set (Parameters::gainID, m.gainDb);
                h.set (Parameters::ceilingID, ceilingDb);
                h.set (Parameters::airID, air ? 1.0f : 0.0f);
                h.prepare (kRate, 512);
                const auto out = limitAligned (h, m.signal);

                EXPECT_LE (measures::toDb (measures::bs1770TruePeak (out, kRate, 0)), ceilingDb + m.bs1770Margin);
                EXPECT_LE (measures::toDb (measures::finePeak (out, 0)), ceilingDb + m.fineMargin);
            }
}
