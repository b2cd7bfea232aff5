/*
 * Supplies the band's settings, the FIR length for a sample rate, and a squared response made by
 * running a recursive bell over an impulse in both directions. setup must precede process, and
 * reset must separate two runs, since setup leaves the filter state alone.
 */
#include "dsp/AirDesign.h"

#include <algorithm>
#include <cmath>

namespace air
{
    namespace
    {
        constexpr double kPi = 3.14159265358979323846;
        constexpr size_t kBaseFirLength = 512;
        constexpr double kBaseRateLimit = 48100.0;
    }

    AirSettings airSettingsFor (bool enabled) noexcept
    {
        return { 12000.0f, 0.707f, enabled ? 1.2f : 0.0f, 0, enabled };
    }

    size_t firLengthFor (double sampleRate) noexcept
    {
        size_t length = kBaseFirLength;
        // 192000 Hz halves twice to 48000, giving 2048 taps, so the delay of L / 2 stays about 5.3
        // ms, as at 48 kHz.
        for (double rate = sampleRate; rate > kBaseRateLimit; rate /= 2.0)
            length *= 2;
        return length;
    }

    void BellPrototype::setup (const AirSettings& settings, double sampleRate) noexcept
    {
        active = settings.isOn && settings.q > 0.0f && settings.frequency > 0.0f
              && settings.frequency < 0.5 * sampleRate;
        if (! active)
            return;

        g = std::tan (kPi * settings.frequency / sampleRate);
        const double k = 1.0 / settings.q;
        // 1.2 dB gives A = 1.0715. At the centre the gain is 1 + boost / damping = A * A = 1.148,
        // which is 1.2 dB again.
        const double A = std::sqrt (std::pow (10.0, settings.gainDecibels / 20.0));
        damping = k / A;
        boost = A * k - damping;
        a1 = 1.0 / (1.0 + g * (g + damping));
        a2 = g * a1;
        a3 = g * a2;
    }

    void BellPrototype::reset() noexcept
    {
        s1 = s2 = 0.0;
    }

    void BellPrototype::process (float* samples, size_t count) noexcept
    {
        if (! active)
            return;

        for (size_t i = 0; i < count; ++i)
        {
            const double x = samples[i];
            const double v3 = x - s2;
            const double bp = a1 * s1 + a2 * v3;
            const double lp = s2 + a2 * s1 + a3 * v3;
            // bp and lp both need the old s1 and s2, so the states are updated only now.
            s1 = 2.0 * bp - s1;
            s2 = 2.0 * lp - s2;
            // lp + hp + A k bp, written as the input plus the boosted band.
            samples[i] = static_cast<float> (x + boost * bp);
        }
    }

    void designSquaredResponse (float* b, size_t length, const AirSettings& settings, double sampleRate) noexcept
    {
        std::fill (b, b + length, 0.0f);
        b[length / 2 - 1] = 1.0f;

        BellPrototype bell;
        bell.setup (settings, sampleRate);
        bell.process (b, length);
        // For length 512 the impulse at 255 lands on 256 here, the centre L / 2. The reset keeps
        // the first pass's leftover state out of the second.
        std::reverse (b, b + length);
        bell.reset();
        bell.process (b, length);
    }
}
