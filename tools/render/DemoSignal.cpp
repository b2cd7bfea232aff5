/*
 * Synthesises a stereo test mix sample by sample from a kick, snare, hat, bass and pad, then
 * scales and clips the whole. The voices follow from the time alone, and the noise comes from a
 * generator with a fixed seed, so the signal can be made again.
 */
#include "DemoSignal.h"

#include <cmath>
#include <random>

namespace
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kBeatSeconds = 0.5;
    // Sample peak before clipping (+3 dBFS) and the clip level (+1 dBFS).
    constexpr float kPeak = 1.4125f;
    constexpr float kClip = 1.122f;

    double sawtooth (double phase, int harmonics)
    {
        double sum = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            sum += std::sin (phase * k) / k;
        return sum * 0.6;
    }
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    const int length = static_cast<int> (std::lround (sampleRate * seconds));
    juce::AudioBuffer<float> mix (2, length);
    std::mt19937 rng (20261216);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double bassNotes[] { 55.0, 43.65, 65.41, 49.0 };
    const double padNotes[] { 220.0, 261.63, 329.63, 392.0 };
    float previousNoise = 0.0f;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const int beat = static_cast<int> (t / kBeatSeconds);
        const double inBeat = t - beat * kBeatSeconds;
        const double inEighth = std::fmod (t, kBeatSeconds / 2.0);

        // The integral of a frequency that falls from 135 Hz towards 45 Hz, 45 + 90 * exp (-t /
        // 0.03). Working on the phase keeps the sweep smooth.
        const double kickFrequencyPhase = kTwoPi * (45.0 * inBeat + 90.0 * 0.03 * (1.0 - std::exp (-inBeat / 0.03)));
        const double kick = 0.9 * std::sin (kickFrequencyPhase) * std::exp (-inBeat / 0.25);

        const float white = noise (rng);
        const double snare = (beat % 2 == 1)
                                 ? (0.5 * white * std::exp (-inBeat / 0.08) + 0.3 * std::sin (kTwoPi * 190.0 * inBeat) * std::exp (-inBeat / 0.1))
                                 : 0.0;
        // The difference of neighbouring noise values favours high frequencies.
        const double hat = 0.25 * (white - previousNoise) * std::exp (-inEighth / 0.02);
        previousNoise = white;

        // Each note lasts four beats, or 2 s: beat 9 gives index 2, which is 65.41 Hz.
        const double bassFrequency = bassNotes[(beat / 4) % 4];
        const double bass = 0.35 * sawtooth (kTwoPi * bassFrequency * t, 8) * (0.6 + 0.4 * std::exp (-inBeat / 0.2));

        double padLeft = 0.0, padRight = 0.0;
        for (const double note : padNotes)
        {
            // Slight detuning widens the pad: 220 Hz becomes 219.56 on the left and 220.44 on the
            // right.
            padLeft += 0.06 * std::sin (kTwoPi * note * 0.998 * t);
            padRight += 0.06 * std::sin (kTwoPi * note * 1.002 * t + 0.5);
        }

        const double centre = kick + snare + bass;
        mix.setSample (0, i, static_cast<float> (centre + 0.8 * hat + padLeft));
        mix.setSample (1, i, static_cast<float> (centre - 0.6 * hat + padRight));
    }

    const float peak = mix.getMagnitude (0, length);
    // A silent or empty buffer has a peak of 0 and is left as it is, avoiding a division by zero.
    if (peak > 0.0f)
        mix.applyGain (kPeak / peak);
    // Comes after the scaling, so that peaks of up to 1.4125 are cut flat at 1.122.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clip (mix.getWritePointer (c), mix.getReadPointer (c), -kClip, kClip, length);
    return mix;
}
