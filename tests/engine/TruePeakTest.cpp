#include "ProcessorHarness.h"
#include "dsp/Oversampler.h"

#include <ebur128.h>
#include <gtest/gtest.h>

namespace
{
    // True peak of the output by BS.1770 (libebur128), in dBTP.
    double measuredTruePeakDb (const std::vector<std::vector<float>>& channels, double rate, size_t skip)
    {
        auto* state = ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved;
        for (size_t i = skip; i < channels[0].size(); ++i)
        {
            interleaved.push_back (channels[0][i]);
            interleaved.push_back (channels[1][i]);
        }
        ebur128_add_frames_float (state, interleaved.data(), interleaved.size() / 2);
        double peak = 0.0;
        for (unsigned c = 0; c < 2; ++c)
        {
            double channelPeak = 0.0;
            ebur128_true_peak (state, c, &channelPeak);
            peak = std::max (peak, channelPeak);
        }
        ebur128_destroy (&state);
        return 20.0 * std::log10 (peak);
    }

    double limitedTruePeakDb (std::vector<std::vector<float>> input, float gainDb)
    {
        ProcessorHarness h;
        h.prepare (48000.0, 512);
        h.set (Parameters::ceilingID, -1.0f);
        h.set (Parameters::gainID, gainDb);
        const auto out = h.process (input, { 512 });
        return measuredTruePeakDb (out, 48000.0, static_cast<size_t> (h.processor->getLatencySamples()));
    }
}

// For every output sample, the four quarter-sample positions of the upsampled
// sidechain that it stands for, times the gain it got, obey the ceiling.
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
        h.prepare (48000.0, 512);
        const auto out = h.process (row.input, { 512 });
        const auto delay = static_cast<size_t> (h.processor->getLatencySamples());
        ASSERT_EQ (delay, 504u);

        float worst = 0.0f;
        for (size_t c = 0; c < 2; ++c)
        {
            lsp::dspu::Oversampler sidechain;
            sidechain.init();
            sidechain.set_sample_rate (48000);
            sidechain.set_mode (lsp::dspu::OversampleLanczos4x8);
            sidechain.update_settings();
            std::vector<float> up (4 * row.input[c].size());
            sidechain.upsample (up.data(), row.input[c].data(), row.input[c].size());

            for (size_t s = delay; s + 8 < out[c].size(); ++s)
            {
                const float x = row.input[c][s - delay];
                if (std::fabs (x) < 0.05f)
                    continue;
                const float gain = out[c][s] / x;
                ASSERT_LE (std::fabs (out[c][s]), kDefaultThreshold) << s;
                for (size_t k = 0; k < 4; ++k)
                    worst = std::max (worst, std::fabs (up[4 * (s - delay) + 32 + k]) * gain);
            }
        }
        EXPECT_LE (worst, kDefaultThreshold * (1.0f + 1e-5f));
        EXPECT_GT (worst, 0.95f * kDefaultThreshold);
    }
}

TEST (TruePeak, MeterReadsTheOutputUnderTheCeiling)
{
    const size_t n = 48000 * 4;
    const std::vector<std::vector<float>> pink { testsignals::pinkNoise (n, 1), testsignals::pinkNoise (n, 2) };
    const std::vector<std::vector<float>> music { testsignals::musicLike (n, 48000.0, 1), testsignals::musicLike (n, 48000.0, 2) };

    const double pinkDb = limitedTruePeakDb (pink, 8.0f);
    const double musicDb = limitedTruePeakDb (music, 8.0f);
    const double whiteDb = limitedTruePeakDb ({ signals::whiteNoise (n, 1.0f, 3), signals::whiteNoise (n, 1.0f, 4) }, 20.0f);
    std::printf ("true peak into -1 dBTP: pink +8 dB %.3f dBTP, music +8 dB %.3f dBTP, white noise +20 dB %.3f dBTP\n",
                 pinkDb, musicDb, whiteDb);

    EXPECT_LE (pinkDb, -0.8);
    EXPECT_LE (musicDb, -0.8);
}
