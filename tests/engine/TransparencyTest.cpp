#include "AudioMeasures.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

// A limiter brings peaks to the ceiling and does nothing more: a steady tone
// comes out as a steady tone with its crests at the ceiling, whatever the host's
// block size, and the same material gives the same master at any block size.
namespace
{
    constexpr double kRate = 48000.0;
    constexpr float kCeilingDb = -1.0f;
    const char* const kModeNames[] = { "Modern", "Classic", "Warm", "Punch", "Loud" };

    // THD+N limits by mode index ("Modern", "Classic", "Warm", "Punch", "Loud"):
    // the same at every frequency, stricter from 1 kHz in the modes whose
    // release starts at the crest.
    double limitFor (int mode, double frequency)
    {
        const double everywhere[] = { -60, -40, -60, -35, -30 };
        const double fromOneKilohertz[] = { -60, -50, -60, -38, -34 };
        return frequency < 1000.0 ? everywhere[mode] : fromOneKilohertz[mode];
    }

    struct Setting
    {
        int mode = 0;
        float gainDb = 8.0f;
        float lookaheadMs = 5.0f;
        bool air = false;
        bool truePeak = true;
        int blockSize = 512;
    };

    juce::String describe (const Setting& s)
    {
        return juce::String (kModeNames[s.mode]) + ", Gain " + juce::String (s.gainDb) + " dB, lookahead " + juce::String (s.lookaheadMs)
               + " ms, Air " + (s.air ? "on" : "off") + ", true peak " + (s.truePeak ? "on" : "off") + ", blocks of "
               + juce::String (s.blockSize);
    }

    std::vector<std::vector<float>> limit (const std::vector<std::vector<float>>& input, const Setting& s)
    {
        ProcessorHarness h (static_cast<int> (input.size()));
        h.set (Parameters::gainID, s.gainDb);
        h.set (Parameters::ceilingID, kCeilingDb);
        h.set (Parameters::modeID, static_cast<float> (s.mode));
        h.set (Parameters::lookaheadID, s.lookaheadMs);
        h.set (Parameters::airID, s.air ? 1.0f : 0.0f);
        h.set (Parameters::truePeakID, s.truePeak ? 1.0f : 0.0f);
        h.prepare (kRate, s.blockSize);
        return h.processAligned (input, { s.blockSize });
    }

    std::vector<std::vector<float>> limit (const std::vector<std::vector<float>>& input, int mode, bool air, bool truePeak, int blockSize)
    {
        Setting s;
        s.mode = mode;
        s.air = air;
        s.truePeak = truePeak;
        s.blockSize = blockSize;
        return limit (input, s);
    }

    // A steady tone at 0 dBFS comes out clean, with its crests at the ceiling
    // (between samples too, as a 16-times reading shows them, in true-peak mode): no bump on a
    // slope, no crest held under it. Read over the distortion analysis's window,
    // from 0.5 s on.
    void expectCleanAtTheCeiling (double frequency, const Setting& s)
    {
        SCOPED_TRACE (juce::String (frequency) + " Hz, " + describe (s));
        const auto settle = static_cast<size_t> (0.5 * kRate);
        const auto end = settle + measures::kDistortionWindow;
        const auto tone = testsignals::sine (end + 2048, frequency, kRate, 1.0);
        const auto out = limit ({ tone }, s)[0];

        const auto crests = s.truePeak ? measures::crestHeightsDb (measures::fineReading (out), 16 * settle, 16 * end)
                                       : measures::crestHeightsDb (out, settle, end);
        EXPECT_NEAR (crests.medianDb, kCeilingDb, 0.1);
        EXPECT_GE (crests.minDb, kCeilingDb - 1.0);
        // Between samples a gain that moves can let a crest past by a trace.
        EXPECT_LE (crests.maxDb, kCeilingDb + 0.01);
        EXPECT_LE (measures::distortionDb (out, kRate, settle, { frequency }), limitFor (s.mode, frequency));
    }
}

TEST (Transparency, SteadyTonesStayCleanWithTheirCrestsAtTheCeiling)
{
    for (double frequency : { 100.0, 440.0, 1000.0 })
        for (int mode = 0; mode < 5; ++mode)
            for (bool air : { false, true })
                for (bool truePeak : { true, false })
                    for (int blockSize : { 64, 2048 })
                        expectCleanAtTheCeiling (frequency, { mode, 8.0f, 5.0f, air, truePeak, blockSize });
}

// A bass note's crests lie further apart than the lookahead: in every mode the
// gain holds from crest to crest, so the note is neither crunched nor pushed
// under the ceiling. The lowest note at the shortest lookahead and the hottest
// drive, and the notes where "Warm" held crests under the ceiling.
TEST (Transparency, LowNotesStayCleanWithTheirCrestsAtTheCeiling)
{
    for (int mode = 0; mode < 5; ++mode)
        for (bool truePeak : { true, false })
            for (int blockSize : { 64, 2048 })
                expectCleanAtTheCeiling (20.0, { mode, 14.0f, 2.0f, false, truePeak, blockSize });

    for (double frequency : { 31.5, 40.0, 50.0, 63.0 })
        for (bool truePeak : { true, false })
            expectCleanAtTheCeiling (frequency, { 2, 8.0f, 5.0f, false, truePeak, 512 });
}

// A melody over a bass note: the gain must not follow the bass note's crests, or
// the melody carries sidebands at multiples of the bass frequency.
TEST (Transparency, ABassNoteLeavesNoSidebandsOnTheMelody)
{
    const auto settle = static_cast<size_t> (0.5 * kRate);
    const auto signal = testsignals::bassAndMelody (settle + measures::kDistortionWindow + 2048, kRate);
    std::vector<double> lines { 1000.0 };
    for (int k = 1; k <= 5; ++k)
    {
        lines.push_back (1000.0 - 45.0 * k);
        lines.push_back (1000.0 + 45.0 * k);
    }

    for (int mode = 0; mode < 5; ++mode)
    {
        Setting s;
        s.mode = mode;
        SCOPED_TRACE (describe (s));
        const auto levels = measures::lineLevelsDb (limit ({ signal }, s)[0], kRate, settle, lines);
        // "Modern" and "Warm" hold from the crest; the other modes release from it.
        const double limit = mode == 0 || mode == 2 ? -34.0 : -28.0;
        for (size_t i = 1; i < levels.size(); ++i)
            EXPECT_LE (levels[i] - levels[0], limit) << lines[i] << " Hz";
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
