#include "AudioMeasures.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

// The measurements judge the limiter, so they are checked against signals whose
// figures are known analytically.

TEST (AudioMeasures, FinePeakReadsTheCrestsOfSinesUpToNearNyquist)
{
    constexpr double rate = 48000.0;
    for (double f : { 997.0, 5000.0, 12000.0, 15000.0, 20000.0, 22000.0 })
        for (double phase : { 0.1, 0.7, 2.3 })
        {
            const auto tone = testsignals::sine (48000, f, rate, 0.5, phase);
            EXPECT_NEAR (measures::toDb (measures::finePeak (tone, 1000)), measures::toDb (0.5), 0.005) << f << " Hz";
        }

    // Samples 45 degrees off the crests read 3 dB under them; the fine reading does not.
    const auto quarter = testsignals::quarterRateSine (4800, 1.0f);
    EXPECT_NEAR (testsignals::peak (quarter), 0.7071f, 1e-4f);
    EXPECT_NEAR (measures::finePeak (quarter, 1000), 1.0, 1e-3);
}

TEST (AudioMeasures, DistortionReadsAKnownHarmonicAndStaysLowForAPureSine)
{
    constexpr double rate = 48000.0;
    const size_t n = 2 * measures::kDistortionWindow;
    for (double f : { 60.0, 440.0, 1000.0 })
    {
        const auto pure = testsignals::sine (n, f, rate, 0.9);
        EXPECT_LT (measures::distortionDb (pure, rate, 1000, { f }), -130.0) << f << " Hz";

        // A third harmonic 60 dB down, and noise 80 dB down: THD+N just over -60 dB.
        auto distorted = pure;
        const auto third = testsignals::sine (n, 3.0 * f, rate, 0.9e-3);
        const auto hiss = testsignals::whiteNoise (n, 0.9e-4f * std::sqrt (3.0f), 5);
        for (size_t i = 0; i < n; ++i)
            distorted[i] += third[i] + hiss[i];
        const double expected = 10.0 * std::log10 (1e-6 + 1e-8 * 20000.0 / 24000.0);
        EXPECT_NEAR (measures::distortionDb (distorted, rate, 1000, { f }), expected, 0.1) << f << " Hz";
    }
}

TEST (AudioMeasures, CrestHeightsSpanTheSignalsCrests)
{
    // Half the signal at 0.5, half at 1.0: the median crest is one or the other.
    auto tone = testsignals::sine (48000, 1000.0, 48000.0, 1.0);
    for (size_t i = 0; i < 24000; ++i)
        tone[i] *= 0.5f;
    const auto spread = measures::crestHeightsDb (tone, 0);
    EXPECT_NEAR (spread.minDb, measures::toDb (0.5), 1e-4);
    EXPECT_NEAR (spread.maxDb, 0.0, 1e-4);
}

TEST (AudioMeasures, ABumpOnASlopeIsACrestOfItsOwn)
{
    // A 50 Hz tone whose gain drops by half in one step on each rising edge, at
    // a third of the way up: the waveform turns there, at about -9.5 dB.
    constexpr double rate = 48000.0;
    auto tone = testsignals::sine (48000, 50.0, rate, 1.0);
    const size_t period = 960;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        const size_t phase = i % (period / 2);
        if (phase >= 53)
            tone[i] *= 0.5f;
    }
    const auto spread = measures::crestHeightsDb (tone, 0);
    EXPECT_NEAR (spread.minDb, measures::toDb (std::sin (2.0 * 3.14159265358979 * 50.0 * 52.0 / rate)), 0.05);
    EXPECT_NEAR (spread.maxDb, measures::toDb (0.5), 1e-3);
}

TEST (AudioMeasures, LineLevelsReadEachToneAndItsSidebands)
{
    // 1 kHz at -6 dBFS, amplitude-modulated by 10 % at 45 Hz: sidebands at
    // 955 and 1045 Hz, each 26 dB under the carrier (m / 2 = 0.05).
    constexpr double rate = 48000.0;
    const size_t n = measures::kDistortionWindow + 100;
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        x[i] = static_cast<float> (0.5 * (1.0 + 0.1 * std::cos (2.0 * 3.14159265358979 * 45.0 * t)) * std::sin (2.0 * 3.14159265358979 * 1000.0 * t));
    }
    const auto levels = measures::lineLevelsDb (x, rate, 50, { 1000.0, 955.0, 1045.0, 1090.0 });
    EXPECT_NEAR (levels[0], measures::toDb (0.5), 0.01);
    EXPECT_NEAR (levels[1] - levels[0], measures::toDb (0.05), 0.01);
    EXPECT_NEAR (levels[2] - levels[0], measures::toDb (0.05), 0.01);
    EXPECT_LT (levels[3], -150.0);
}

TEST (AudioMeasures, LevelDifferenceFindsTheWindowThatDiffers)
{
    const auto a = testsignals::whiteNoise (48000, 1.0f, 1);
    auto b = a;
    for (size_t i = 30000; i < 30100; ++i)
        b[i] *= 0.5f;
    EXPECT_EQ (measures::largestLevelDifferenceDb (a, a, 0, 4800), 0.0);
    EXPECT_GT (measures::largestLevelDifferenceDb (a, b, 0, 4800), 0.05);
}

// A gain that moves at 100 Hz by +-10 % modulates a tone by a known share
// (m^2 / 2, -23 dB); one that moves slowly, or not at all, barely at all.
TEST (AudioMeasures, GainModulationReadsOnlyWhatIsFasterThanTwentyHertz)
{
    constexpr double rate = 48000.0;
    const size_t n = 4 * 48000;
    const auto tone = testsignals::sine (n, 1000.0, rate, 0.5);
    const auto modulated = [&] (double depth, double frequency) {
        std::vector<float> out (n);
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<float> (tone[i] * 0.6 * (1.0 + depth * std::sin (testsignals::kTwoPi * frequency * static_cast<double> (i) / rate)));
        return out;
    };
    const auto read = [&] (const std::vector<float>& out) { return measures::gainModulationDb ({ tone }, { out }, rate, 48000, n - 24000); };

    EXPECT_NEAR (read (modulated (0.1, 100.0)), 10.0 * std::log10 (0.005 / 1.005), 0.2);
    EXPECT_LT (read (modulated (0.3, 2.0)), -60.0);
    EXPECT_LT (read (modulated (0.0, 0.0)), -120.0);
}
