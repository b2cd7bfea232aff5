#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// Signals shared by the tests, the benchmarks and the quality report.
namespace testsignals
{
    constexpr double kTwoPi = 6.283185307179586;

    // Uniform white noise in [-amplitude, amplitude], repeatable for a seed.
    inline std::vector<float> whiteNoise (size_t n, float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> v (n);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }

    inline std::vector<float> sine (size_t n, double frequency, double rate, double amplitude, double phase = 0.0)
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<float> (amplitude * std::sin (kTwoPi * frequency * static_cast<double> (i) / rate + phase));
        return v;
    }

    // A sine at a quarter of the rate whose samples fall 45 degrees off its crests,
    // so that its sample peaks are 0.707 of its crests.
    inline std::vector<float> quarterRateSine (size_t n, float amplitude)
    {
        return sine (n, 1.0, 4.0, amplitude, kTwoPi / 8.0);
    }

    inline float peak (const std::vector<float>& v)
    {
        float largest = 0.0f;
        for (float x : v)
            largest = std::max (largest, std::fabs (x));
        return largest;
    }

    inline std::vector<float> scaled (std::vector<float> v, float gain)
    {
        for (auto& x : v)
            x *= gain;
        return v;
    }

    // Scales v so that its largest sample is target.
    inline std::vector<float> withPeak (std::vector<float> v, float target)
    {
        const float largest = peak (v);
        if (largest > 0.0f)
            for (auto& x : v)
                x *= target / largest;
        return v;
    }

    // Pink-like noise: white noise through a bank of one-pole filters, peak 1.
    inline std::vector<float> pinkNoise (size_t n, unsigned seed)
    {
        const auto white = whiteNoise (n, 1.0f, seed);
        std::vector<float> out (n);
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = white[i];
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            out[i] = static_cast<float> (b0 + b1 + b2 + b3 + b4 + b5 + w * 0.5362);
        }
        return withPeak (out, 1.0f);
    }

    // Music-like, peak 1: a chord with bright harmonics, a kick every half second
    // and hi-hat noise bursts; the seed varies phases and noise between channels.
    inline std::vector<float> musicLike (size_t n, double rate, unsigned seed)
    {
        const auto hats = whiteNoise (n, 1.0f, seed);
        const double notes[] = { 110.0, 138.59, 164.81, 220.0, 329.63 };
        std::vector<float> out (n);
        for (size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            double x = 0.0;
            for (double f : notes)
                for (int harmonic = 1; harmonic <= 8; ++harmonic)
                    x += 0.06 / harmonic * std::sin (kTwoPi * f * harmonic * t + seed + harmonic);
            const double beat = std::fmod (t, 0.5);
            x += 0.8 * std::exp (-beat * 30.0) * std::sin (kTwoPi * (50.0 + 100.0 * std::exp (-beat * 40.0)) * beat);
            const double hat = std::fmod (t + 0.25, 0.25);
            x += 0.3 * std::exp (-hat * 80.0) * hats[i];
            out[i] = static_cast<float> (x);
        }
        return withPeak (out, 1.0f);
    }

    // Two equal tones, peak 1 (for intermodulation).
    inline std::vector<float> twoTone (size_t n, double f1, double f2, double rate)
    {
        auto v = sine (n, f1, rate, 0.5);
        const auto second = sine (n, f2, rate, 0.5);
        for (size_t i = 0; i < n; ++i)
            v[i] += second[i];
        return v;
    }

    // A bass note with a melody line over it: 45 Hz and 1 kHz at 4:1 in
    // amplitude, sample peak -6 dBFS (for low-frequency intermodulation).
    inline std::vector<float> bassAndMelody (size_t n, double rate)
    {
        auto v = sine (n, 45.0, rate, 0.8);
        const auto melody = sine (n, 1000.0, rate, 0.2);
        for (size_t i = 0; i < n; ++i)
            v[i] += melody[i];
        return withPeak (v, 0.5f);
    }

    // A kick-and-sub loop, peak 1: a held sub (45 Hz), and every beat (500 ms) a
    // kick (a 55 Hz tone decaying over about 100 ms, its first 2 ms a 3 kHz click).
    inline std::vector<float> kickAndSub (size_t n, double rate, double beatSeconds = 0.5, double sub = 45.0)
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            const double beat = std::fmod (t, beatSeconds);
            double x = 0.45 * std::sin (kTwoPi * sub * t);
            x += 0.6 * std::exp (-beat / 0.1) * std::sin (kTwoPi * 55.0 * beat);
            if (beat < 0.002)
                x += 0.3 * (1.0 - beat / 0.002) * std::sin (kTwoPi * 3000.0 * beat);
            v[i] = static_cast<float> (x);
        }
        return withPeak (v, 1.0f);
    }

    // A sine whose crests rise steadily by riseDb over the signal, ending at 1.
    inline std::vector<float> risingSine (size_t n, double frequency, double rate, double riseDb)
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
        {
            const double progress = static_cast<double> (i) / static_cast<double> (n);
            const double amplitude = std::pow (10.0, riseDb * (progress - 1.0) / 20.0);
            v[i] = static_cast<float> (amplitude * std::sin (kTwoPi * frequency * static_cast<double> (i) / rate));
        }
        return v;
    }

    // Peaks between samples: 50 ms bursts, in turn of a quarter-rate sine sampled
    // 45 degrees off its crests and of a square wave eight samples long (whose
    // band-limited form overshoots its samples), each followed by 50 ms of
    // silence. Sample peak 1.
    inline std::vector<float> interSamplePeakBursts (size_t n, double rate)
    {
        const auto burst = static_cast<size_t> (0.05 * rate);
        std::vector<float> v (n, 0.0f);
        for (size_t i = 0; i < n; ++i)
        {
            const size_t slot = i / burst;
            if (slot % 2 == 1)
                continue;
            if (slot % 4 == 0)
                v[i] = static_cast<float> (std::sqrt (2.0) * std::sin (kTwoPi * (static_cast<double> (i) / 4.0 + 0.125)));
            else
                v[i] = (i / 4) % 2 == 0 ? 1.0f : -1.0f;
        }
        return v;
    }
}
