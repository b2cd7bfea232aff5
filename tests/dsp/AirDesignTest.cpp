/*
 * Measures impulse responses with a Fourier sum at single frequencies, to check the bell by
 * itself, the squared response built from it, and the cases where the band has no effect.
 */
#include "dsp/AirDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
    // The absolute value drops the phase, so a response centred at sample 256 reads the same level
    // as one starting at 0.
    double magnitudeDb (const std::vector<float>& h, double frequency, double rate)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < h.size(); ++n)
            sum += static_cast<double> (h[n]) * std::polar (1.0, -2.0 * 3.14159265358979323846 * frequency * static_cast<double> (n) / rate);
        return 20.0 * std::log10 (std::abs (sum));
    }
}

TEST (AirDesign, BellPeaksAtItsCentreAndIsFlatAwayFromIt)
{
    air::BellPrototype bell;
    bell.setup (air::airSettingsFor (true), 48000.0);
    std::vector<float> h (8192, 0.0f);
    h[0] = 1.0f;
    bell.process (h.data(), h.size());
    EXPECT_NEAR (magnitudeDb (h, 12000.0, 48000.0), 1.2, 1e-3);
    EXPECT_NEAR (magnitudeDb (h, 100.0, 48000.0), 0.0, 1e-3);
}

TEST (AirDesign, ForwardBackwardResponseIsSymmetricWithSquaredMagnitude)
{
    std::vector<float> b (512);
    air::designSquaredResponse (b.data(), b.size(), air::airSettingsFor (true), 48000.0);
    // Sample 0 has no mirror image, since 256 + 256 is past the end, so the pairs stop at 255.
    for (size_t i = 1; i < 256; ++i)
        ASSERT_NEAR (b[256 + i], b[256 - i], 1e-6f) << i;
    // Squaring the magnitude doubles the decibels: 1.2 becomes 2.4.
    EXPECT_NEAR (magnitudeDb (b, 12000.0, 48000.0), 2.4, 0.01);
}

TEST (AirDesign, BandOffOrAtNyquistLeavesTheImpulseAtTheCentre)
{
    struct Row { bool on; double rate; };
    // Nyquist falls on the 12 kHz centre at 24000 Hz, and below it at 22050 and 16000.
    for (const auto& row : { Row { false, 48000.0 }, Row { true, 24000.0 }, Row { true, 22050.0 }, Row { true, 16000.0 } })
    {
        std::vector<float> b (512);
        air::designSquaredResponse (b.data(), b.size(), air::airSettingsFor (row.on), row.rate);
        for (size_t i = 0; i < b.size(); ++i)
            ASSERT_EQ (b[i], i == 256 ? 1.0f : 0.0f) << row.rate << " Hz, " << i;
    }
}
