#include "MovingBass.h"
#include "TestSignals.h"
#include "dsp/Limiter.h"
#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

// A limiter's output is a function of the music: the same audio placed later in
// the stream is limited the same way, sample for sample, whether the sidechain
// is the signal itself or its four-times true-peak reading.
namespace
{
    constexpr double kRate = 48000.0;
    constexpr size_t kHostBlock = 512;

    struct Material
    {
        const char* name;
        std::vector<float> signal;
    };

    // The limiter's gain curve for the signal as the processor runs it: in
    // true-peak mode at four times the rate, on the oversampler's reading.
    std::vector<float> gainCurve (const std::vector<float>& signal, lsp::dspu::LimiterMode mode, bool truePeak)
    {
        const size_t factor = truePeak ? 4 : 1;
        lsp::dspu::Limiter limiter;
        // Storage is sized for the four-times rate in both cases, so the true-peak rate set next
        // fits within it.
        limiter.init (4 * static_cast<size_t> (kRate), 20.0f);
        limiter.set_sample_rate (factor * static_cast<size_t> (kRate));
        limiter.set_threshold (0.891f, true);
        limiter.set_lookahead (5.0f);
        limiter.set_attack (5.0f);
        limiter.set_release (10.0f);
        limiter.set_mode (mode);
        limiter.update_settings();

        lsp::dspu::Oversampler oversampler;
        oversampler.init();
        oversampler.set_sample_rate (static_cast<size_t> (kRate));
        oversampler.set_mode (lsp::dspu::OversampleTruePeak4x);
        oversampler.update_settings();

        // The curve has one gain per sidechain sample, so four per input sample in true-peak mode.
        std::vector<float> curve (factor * signal.size()), reading (factor * kHostBlock);
        for (size_t offset = 0; offset < signal.size(); offset += kHostBlock)
        {
            // The last block may be short: 48000 samples make 93 full blocks and one of 384.
            const size_t n = std::min (kHostBlock, signal.size() - offset);
            const float* sidechain = signal.data() + offset;
            if (truePeak)
            {
                oversampler.upsample (reading.data(), sidechain, n);
                sidechain = reading.data();
            }
            limiter.process (curve.data() + factor * offset, sidechain, factor * n);
        }
        return curve;
    }
}

TEST (LimiterPosition, SilenceBeforeTheAudioOnlyDelaysTheCurve)
{
    const size_t n = static_cast<size_t> (kRate);
    const Material materials[] = {
        { "music-like mix +8 dB", testsignals::scaled (testsignals::musicLike (n, kRate, 3), 2.5f) },
        { "pink noise +14 dB", testsignals::scaled (testsignals::pinkNoise (n, 4), 5.0f) },
        { "45 Hz sine +8 dB", testsignals::sine (n, 45.0, kRate, 2.5) },
    };

    const lsp::dspu::LimiterMode modes[] = { lsp::dspu::CubicFlat, lsp::dspu::CubicPointed, lsp::dspu::ExpFlat,
                                             lsp::dspu::ExpPointed, lsp::dspu::LinearPointed };
    for (const auto& material : materials)
        for (bool truePeak : { true, false })
            for (auto mode : modes)
            {
                const auto& signal = material.signal;
                const auto expected = gainCurve (signal, mode, truePeak);
                // None of these is a multiple of the 512-sample block, so the audio meets the
                // block boundaries at new places: 1314 moves it 290 samples into a block.
                for (size_t p : { 1, 2, 31, 64, 1314, 4800 })
                {
                    SCOPED_TRACE (std::string (material.name) + ", true peak " + (truePeak ? "on" : "off") + ", mode "
                                  + std::to_string (mode) + ", " + std::to_string (p) + " samples of silence first");
                    auto late = signal;
                    late.insert (late.begin(), p, 0.0f);
                    auto curve = gainCurve (late, mode, truePeak);
                    // Silence is counted in input samples but the curve in sidechain samples: 31
                    // samples of silence remove 124 gains in true-peak mode.
                    curve.erase (curve.begin(), curve.begin() + static_cast<std::ptrdiff_t> ((truePeak ? 4 : 1) * p));
                    // Vector equality also compares lengths, and allows no rounding tolerance.
                    ASSERT_EQ (curve, expected);
                }
            }
}

// Where crests tie in level, as in a digital square wave, a hair's difference
// in the input (a filter rounding differently at another block size) changes
// which crest the limiter takes for a note's: it must change neither its
// crests nor its holds, and so the curve barely at all.
TEST (LimiterPosition, AHairsDifferenceWhereCrestsTieBarelyMovesTheCurve)
{
    const size_t n = static_cast<size_t> (4 * kRate);
    const auto bursts = testsignals::scaled (testsignals::interSamplePeakBursts (n, kRate), 2.5f);
    auto nudged = bursts;
    const auto hair = testsignals::whiteNoise (n, 2e-7f, 9);
    for (size_t i = 0; i < n; ++i)
        nudged[i] *= 1.0f + hair[i];

    for (auto mode : { lsp::dspu::CubicFlat, lsp::dspu::CubicPointed })
        for (bool truePeak : { true, false })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", true peak " + (truePeak ? "on" : "off"));
            const auto a = gainCurve (bursts, mode, truePeak), b = gainCurve (nudged, mode, truePeak);
            float largest = 0.0f;
            for (size_t i = 0; i < a.size(); ++i)
                largest = std::max (largest, std::fabs (a[i] - b[i]));
            EXPECT_LT (largest, 1e-5f);
        }
}

// Frames and crests begin where the signal first crosses the threshold, so a
// sample that rounds to either side of it moves where they begin. What the
// limiter holds must not move with them: a hair's difference anywhere in
// dense or low material moves the curve by no more than -80 dB.
TEST (LimiterPosition, AHairsDifferenceAnywhereMovesTheCurveByAHair)
{
    const size_t n = static_cast<size_t> (10 * kRate);
    const Material materials[] = {
        { "white noise +20 dB", testsignals::scaled (testsignals::whiteNoise (n, 0.25f, 3), 10.0f) },
        { "pink noise +8 dB", testsignals::scaled (testsignals::pinkNoise (n, 1), 2.5f) },
        { "45 Hz under a 1 kHz melody +8 dB", testsignals::scaled (testsignals::bassAndMelody (n, kRate), 2.5f) },
        { "45 Hz vibrato 10 % +8 dB", testsignals::scaled (movingbass::vibrato (kRate, 45.0, 0.1, 6.0), 2.5f) },
    };
    const auto hair = testsignals::whiteNoise (n, 1e-6f, 9);
    for (const auto& material : materials)
        for (auto mode : { lsp::dspu::CubicFlat, lsp::dspu::CubicPointed, lsp::dspu::LinearPointed })
        {
            SCOPED_TRACE (std::string (material.name) + ", mode " + std::to_string (mode));
            auto nudged = material.signal;
            nudged.resize (n);
            for (size_t i = 0; i < n; ++i)
                nudged[i] *= 1.0f + hair[i];
            auto signal = material.signal;
            signal.resize (n);
            const auto a = gainCurve (signal, mode, true), b = gainCurve (nudged, mode, true);
            float largest = 0.0f;
            for (size_t i = 0; i < a.size(); ++i)
                largest = std::max (largest, std::fabs (a[i] - b[i]));
            EXPECT_LT (largest, 1e-4f);
        }
}
