#include "dsp/TruePeakGuard.h"

#include "AudioMeasures.h"
#include "SidechainReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

// The guard reads the limited output as a DAC would and dips it where it
// passes the ceiling between samples; elsewhere it only delays it.
namespace
{
    using lsp::dspu::TruePeakGuard;
    constexpr double kRate = 48000.0;
    constexpr double kPi = 3.14159265358979323846;

    // The output of a guard with a constant gain of one, the input delayed, fed
    // in blocks of blockSize samples and flushed by kDelay samples of silence.
    std::vector<float> guarded (const std::vector<float>& input, float ceiling, size_t blockSize)
    {
        std::vector<float> x = input;
        x.resize (input.size() + TruePeakGuard::kDelay + 256, 0.0f);
        const auto reading = sidechainReading (x, kRate);
        std::vector<float> readings (4 * x.size(), 0.0f);
        std::copy (reading.begin(), reading.end(), readings.begin());
        const std::vector<float> gain (x.size(), 1.0f);

        TruePeakGuard guard;
        guard.init (0);
        guard.set_sample_rate (kRate);
        guard.set_threshold (ceiling);
        guard.set_reading_delay (0);
        guard.clear();
        for (size_t offset = 0; offset < x.size(); offset += blockSize)
        {
            const size_t n = std::min (blockSize, x.size() - offset);
            float* channels[] = { x.data() + offset };
            const float* r[] = { readings.data() + 4 * offset };
            guard.process (channels, 1, r, gain.data() + offset, n);
        }
        x.erase (x.begin(), x.begin() + static_cast<std::ptrdiff_t> (TruePeakGuard::kDelay));
        x.resize (input.size());
        return x;
    }

    // Faded in and out over 200 samples, so that neither end rings.
    std::vector<float> faded (std::vector<float> x)
    {
        constexpr size_t kFade = 200;
        for (size_t i = 0; i < kFade && i < x.size(); ++i)
        {
            const auto w = static_cast<float> (0.5 - 0.5 * std::cos (kPi * static_cast<double> (i) / kFade));
            x[i] *= w;
            x[x.size() - 1 - i] *= w;
        }
        return x;
    }

    std::vector<float> tone (size_t length, double cycles, double phase, double amplitude)
    {
        std::vector<float> x (length);
        for (size_t i = 0; i < length; ++i)
            x[i] = static_cast<float> (amplitude * std::sin (2.0 * kPi * cycles * static_cast<double> (i) + phase));
        return faded (x);
    }

    double power (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (float s : x)
            sum += static_cast<double> (s) * s;
        return sum / static_cast<double> (x.size());
    }

    std::vector<float> noise (size_t length, double peak, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::vector<float> x (length);
        for (auto& s : x)
            s = static_cast<float> (peak) * u (rng);
        return faded (x);
    }
}

TEST (TruePeakGuard, WhatStaysUnderTheCeilingOnlyWaits)
{
    // Peaks of -3 dBFS cannot reconstruct over 0 dBFS from noise this short of
    // full scale; a -0.3 dB quarter-rate tone's crests fall on its samples.
    for (const auto& input : { noise (20000, 0.5, 1), tone (20000, 0.25, 0.0, 0.966) })
        for (size_t blockSize : { size_t { 1 }, size_t { 100 }, size_t { 4096 } })
            ASSERT_EQ (guarded (input, 1.0f, blockSize), input) << blockSize;
}

TEST (TruePeakGuard, BringsWhatPassesBetweenSamplesToTheCeilingWhateverTheBlocks)
{
    // What the limiter hands over: audio whose sidechain reading peaks at the
    // ceiling but which reconstructs higher at a few crests, noise full-band
    // and tilted to the top of the band.
    struct Case
    {
        std::string name;
        std::vector<float> input;
    };
    const std::vector<Case> cases {
        { "white noise", noise (20000, 1.0, 2) },
        { "noise tilted to the top", [] {
             auto x = noise (20000, 1.0, 3);
             for (size_t i = x.size() - 1; i > 0; --i)
                 x[i] -= x[i - 1];
             return faded (x);
         }() },
    };
    constexpr float kCeiling = 0.89f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reading = sidechainReading (c.input, kRate);
        float largest = 0.0f;
        for (float r : reading)
            largest = std::max (largest, std::fabs (r));
        auto input = c.input;
        for (auto& s : input)
            s *= kCeiling / largest;
        ASSERT_GT (measures::toDb (measures::finePeak (input, 0)), measures::toDb (kCeiling) + 0.05);

        const auto out = guarded (input, kCeiling, 512);
        EXPECT_LE (measures::toDb (measures::finePeak (out, 0)), measures::toDb (kCeiling) + 0.005);
        EXPECT_LE (measures::toDb (measures::bs1770TruePeak ({ out }, kRate, 0)), measures::toDb (kCeiling) + 0.002);
        // It dips only around what passes, by what passes.
        EXPECT_LT (10.0 * std::log10 (power (input) / power (out)), 0.05);
        for (size_t blockSize : { size_t { 1 }, size_t { 77 }, size_t { 4096 } })
            ASSERT_EQ (guarded (input, kCeiling, blockSize), out) << blockSize;
    }
}
