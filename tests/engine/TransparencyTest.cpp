#include "AudioMeasures.h"
#include "ProcessorHarness.h"
#include "SidechainReading.h"

#include <gtest/gtest.h>

// A limiter brings peaks to the ceiling and does nothing more: a steady tone
// comes out as a steady tone with its crests at the ceiling, whatever the host's
// block size, and the same material gives the same master at any block size.
namespace
{
    constexpr double kRate = 48000.0;
    constexpr float kCeilingDb = -1.0f;

    struct Limits
    {
        // THD+N limits below 300 Hz, at 300–999 Hz and from 1 kHz; 0 for none.
        double low, mid, high;
    };

    // By mode index: "Modern", "Classic", "Warm", "Punch", "Loud". The modes whose
    // release starts at the crest move the gain between the crests of low notes
    // by the shape of their ramps; that is their character, so they have no
    // limit there.
    const Limits kLimits[] = { { -40, -60, -60 }, { 0, -35, -50 }, { -40, -60, -60 }, { 0, -28, -38 }, { 0, -24, -34 } };

    double limitFor (int mode, double frequency)
    {
        const auto& l = kLimits[mode];
        return frequency < 300.0 ? l.low : (frequency < 1000.0 ? l.mid : l.high);
    }


    std::vector<std::vector<float>> limit (const std::vector<std::vector<float>>& input, int mode, bool air, bool truePeak,
                                           int blockSize)
    {
        ProcessorHarness h (static_cast<int> (input.size()));
        h.set (Parameters::gainID, 8.0f);
        h.set (Parameters::ceilingID, kCeilingDb);
        h.set (Parameters::modeID, static_cast<float> (mode));
        h.set (Parameters::airID, air ? 1.0f : 0.0f);
        h.set (Parameters::truePeakID, truePeak ? 1.0f : 0.0f);
        h.prepare (kRate, blockSize);
        auto padded = input;
        const auto latency = static_cast<size_t> (h.processor->getLatencySamples());
        for (auto& channel : padded)
            channel.resize (channel.size() + latency, 0.0f);
        auto output = h.process (padded, { blockSize });
        for (auto& channel : output)
            channel.erase (channel.begin(), channel.begin() + static_cast<std::ptrdiff_t> (latency));
        return output;
    }
}

TEST (Transparency, SteadyTonesStayCleanWithTheirCrestsAtTheCeiling)
{
    const auto settle = static_cast<size_t> (0.5 * kRate);
    const auto length = settle + measures::kDistortionWindow + 1024;
    const char* const modes[] = { "Modern", "Classic", "Warm", "Punch", "Loud" };

    for (double frequency : { 100.0, 440.0, 1000.0 })
    {
        const auto tone = testsignals::sine (length, frequency, kRate, 1.0);
        for (int mode = 0; mode < 5; ++mode)
            for (bool air : { false, true })
                for (bool truePeak : { true, false })
                    for (int blockSize : { 64, 2048 })
                    {
                        SCOPED_TRACE (juce::String (frequency) + " Hz, " + modes[mode] + ", Air " + (air ? "on" : "off")
                                      + ", true peak " + (truePeak ? "on" : "off") + ", blocks of " + juce::String (blockSize));
                        const auto out = limit ({ tone }, mode, air, truePeak, blockSize)[0];

                        const auto crests = truePeak ? measures::crestHeightsDb (sidechainReading (out, kRate), 4 * settle)
                                                     : measures::crestHeightsDb (out, settle);
                        EXPECT_NEAR (crests.medianDb, kCeilingDb, 0.1);
                        // Between samples a gain that moves can let a crest past by a trace.
                        EXPECT_LE (crests.maxDb, kCeilingDb + 0.01);
                        if (const double limit = limitFor (mode, frequency); limit < 0.0)
                        {
                            EXPECT_LE (measures::distortionDb (out, kRate, settle, { frequency }), limit);
                        }
                    }
    }
}

// The same material bounced at another block size gives the same master: the
// limiter's decisions do not depend on how the host splits the audio, and the
// Air stage differs by float rounding only.
TEST (Transparency, BlockSizeDoesNotChangeTheMaster)
{
    const size_t n = static_cast<size_t> (6.0 * kRate);
    const std::vector<std::vector<float>> materials[] = {
        { testsignals::musicLike (n, kRate, 1), testsignals::musicLike (n, kRate, 2) },
        { testsignals::pinkNoise (n, 1), testsignals::pinkNoise (n, 2) },
    };
    const auto window = static_cast<size_t> (0.4 * kRate);

    for (const auto& input : materials)
        for (bool air : { false, true })
        {
            SCOPED_TRACE (juce::String ("Air ") + (air ? "on" : "off"));
            const auto reference = limit (input, 0, air, true, 512);
            for (int blockSize : { 64, 4096 })
            {
                SCOPED_TRACE ("blocks of " + juce::String (blockSize));
                const auto out = limit (input, 0, air, true, blockSize);
                for (size_t c = 0; c < 2; ++c)
                {
                    EXPECT_LE (measures::largestLevelDifferenceDb (out[c], reference[c], 0, window), 0.01);

                    // The gain each sample got, where the input carries it precisely.
                    size_t compared = 0, differing = 0;
                    for (size_t i = 0; i < n; ++i)
                    {
                        if (std::fabs (reference[c][i]) < 1e-3f)
                            continue;
                        ++compared;
                        if (std::fabs (measures::toDb (out[c][i] / reference[c][i])) > 0.01)
                            ++differing;
                    }
                    EXPECT_LE (static_cast<double> (differing), 0.001 * static_cast<double> (compared));
                }
            }
        }
}
