#pragma once

#include "TestSignals.h"

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// Test signals for the benchmarks, at any rate.
namespace benchsignals
{
    using testsignals::whiteNoise;

    // A mix-like signal: chords with harmonics, a kick every half second and
    // noise bursts, scaled so that its largest sample is peak.
    inline std::vector<float> mixLike (size_t n, double rate, float peak, unsigned seed)
    {
        constexpr double twoPi = 6.283185307179586;
        const auto noise = whiteNoise (n, 1.0f, seed);
        const double notes[] = { 110.0, 138.59, 164.81, 220.0, 329.63 };
        std::vector<float> v (n);
        float largest = 0.0f;
        for (size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            double x = 0.0;
            for (double f : notes)
                for (int h = 1; h <= 6; ++h)
                    x += 0.06 / h * std::sin (twoPi * f * h * t + h + seed);
            const double beat = std::fmod (t, 0.5);
            x += 0.8 * std::exp (-beat * 30.0) * std::sin (twoPi * (50.0 + 100.0 * std::exp (-beat * 40.0)) * beat);
            x += 0.3 * std::exp (-std::fmod (t, 0.25) * 60.0) * noise[i];
            v[i] = static_cast<float> (x);
            largest = std::max (largest, std::fabs (v[i]));
        }
        for (auto& x : v)
            x *= peak / largest;
        return v;
    }
}
