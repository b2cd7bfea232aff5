#pragma once

#include <cstddef>

// The Air band and the part of its linear-phase FIR design that needs no FFT.
namespace air
{
    struct AirSettings
    {
        float frequency = 0.0f;    // Hz
        float q = 0.0f;
        float gainDecibels = 0.0f;
        int bandType = 0;          // 0: bell, the only type
        bool isOn = false;
    };

    // The settings the plug-in uses: +1.2 dB at 12 kHz, Q 0.707, or the band off.
    AirSettings airSettingsFor (bool enabled) noexcept;

    // FIR length: 512 doubled until the rate, halved as often, is at most 48100 Hz.
    size_t firLengthFor (double sampleRate) noexcept;

    // Peaking bell as a trapezoidal state-variable filter: the bilinear transform,
    // prewarped at the centre, of (s^2 + A k s + 1) / (s^2 + (k / A) s + 1).
    class BellPrototype
    {
    public:
        // A band that is off, or centred at or above Nyquist (where the prewarp
        // has no finite value), passes its input unchanged.
        void setup (const AirSettings& settings, double sampleRate) noexcept;
        void reset() noexcept;
        void process (float* samples, size_t count) noexcept;

    private:
        bool active = false;
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
        double damping = 0.0;    // k / A
        double boost = 0.0;      // A k - k / A
        double g = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };

    // Fills b (length L) with the bell's response run forwards and backwards over an
    // impulse at L / 2 - 1: symmetric about L / 2, with magnitude |H|^2 and the phase
    // of a delay of L / 2. The FIR is its spectrum with the magnitude square-rooted.
    void designSquaredResponse (float* b, size_t length, const AirSettings& settings, double sampleRate) noexcept;
}
