#pragma once

#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Bass as music plays it, for the tests and the quality report: notes that bend,
// change, pause, swell, sound under 20 Hz or with another note, and a kick over
// a sub. Each case keeps the gain modulation x42-dpl leaves on it (measured once
// through its LV2 build, true peak on, Gain +8 dB into a -1 dB ceiling, the
// signal at a sample peak of -0.1 dBFS, 48 kHz), which the limiter is held to.
namespace movingbass
{
    using testsignals::kTwoPi;
    using Signal = std::vector<float>;

    constexpr double kSeconds = 6.0;
    constexpr float kPeak = 0.98855f; // -0.1 dBFS
    constexpr float kGainDb = 8.0f;
    constexpr float kCeilingDb = -1.0f;

    inline size_t lengthAt (double rate) { return static_cast<size_t> (kSeconds * rate); }

    // A tone whose frequency, in Hz, is frequencyAt (time in seconds).
    inline Signal tone (double rate, const std::function<double (double)>& frequencyAt)
    {
        Signal v (lengthAt (rate));
        double phase = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
        {
            phase += kTwoPi * frequencyAt (static_cast<double> (i) / rate) / rate;
            v[i] = static_cast<float> (std::sin (phase));
        }
        return v;
    }

    inline Signal vibrato (double rate, double note, double depth, double speed)
    {
        return tone (rate, [=] (double t) { return note * (1.0 + depth * std::sin (kTwoPi * speed * t)); });
    }

    // The notes in turn, noteSeconds each, legato.
    inline Signal legato (double rate, std::vector<double> notes, double noteSeconds)
    {
        return tone (rate, [=] (double t) { return notes[static_cast<size_t> (t / noteSeconds) % notes.size()]; });
    }

    // Holds from for half a second, glides to to (evenly in pitch) and back.
    inline Signal glide (double rate, double from, double to, double glideSeconds)
    {
        constexpr double hold = 0.5;
        return tone (rate, [=] (double t) {
            const double u = std::fmod (t, 2.0 * (hold + glideSeconds));
            const double low = std::log (from), high = std::log (to);
            if (u < hold)
                return from;
            if (u < hold + glideSeconds)
                return std::exp (low + (high - low) * (u - hold) / glideSeconds);
            if (u < 2.0 * hold + glideSeconds)
                return to;
            return std::exp (high + (low - high) * (u - 2.0 * hold - glideSeconds) / glideSeconds);
        });
    }

    // Two notes at once, equally loud.
    inline Signal twoNotes (double rate, double first, double second)
    {
        Signal v (lengthAt (rate));
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double t = static_cast<double> (i) / rate;
            v[i] = static_cast<float> (std::sin (kTwoPi * first * t) + std::sin (kTwoPi * second * t + 0.7));
        }
        return v;
    }

    // A note whose level, in dB, is levelDbAt (time in seconds).
    inline Signal shaped (double rate, double note, const std::function<double (double)>& levelDbAt)
    {
        Signal v (lengthAt (rate));
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double t = static_cast<double> (i) / rate;
            v[i] = static_cast<float> (std::pow (10.0, levelDbAt (t) / 20.0) * std::sin (kTwoPi * note * t));
        }
        return v;
    }

    // Down by stepDb and back up, every period.
    inline Signal levelSteps (double rate, double note, double stepDb, double period)
    {
        return shaped (rate, note, [=] (double t) { return static_cast<int> (t / period) % 2 == 0 ? 0.0 : -stepDb; });
    }

    inline Signal tremolo (double rate, double note, double depthDb, double speed)
    {
        return shaped (rate, note, [=] (double t) { return -0.5 * depthDb * (1.0 - std::cos (kTwoPi * speed * t)); });
    }

    // Silent for the first gapSeconds of every period.
    inline Signal gaps (double rate, double note, double gapSeconds, double period)
    {
        Signal v (lengthAt (rate));
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double t = static_cast<double> (i) / rate;
            v[i] = std::fmod (t, period) >= gapSeconds ? static_cast<float> (std::sin (kTwoPi * note * t)) : 0.0f;
        }
        return v;
    }

    struct Case
    {
        std::string name;
        std::function<Signal (double)> make;
        // x42-dpl's gain modulation, dB.
        double peerDb;
        // A transient over a held note: held to the peer's figure in every mode.
        bool kick = false;
    };

    // The cases, each at a sample peak of -0.1 dBFS.
    inline std::vector<Case> cases()
    {
        const auto at = [] (std::function<Signal (double)> make) {
            return [make] (double rate) { return testsignals::withPeak (make (rate), kPeak); };
        };
        return {
            { "45 Hz, vibrato 6 % at 6 Hz", at ([] (double r) { return vibrato (r, 45.0, 0.06, 6.0); }), -61.7 },
            { "45 Hz, vibrato 10 % at 6 Hz", at ([] (double r) { return vibrato (r, 45.0, 0.10, 6.0); }), -61.8 },
            { "legato 45-60-40-80 Hz, 0.5 s", at ([] (double r) { return legato (r, { 45.0, 60.0, 40.0, 80.0 }, 0.5); }), -60.2 },
            { "legato 35/70/90/45 Hz, 0.25 s", at ([] (double r) { return legato (r, { 35.0, 70.0, 90.0, 45.0 }, 0.25); }), -60.0 },
            { "glide 40-80 Hz in 0.3 s", at ([] (double r) { return glide (r, 40.0, 80.0, 0.3); }), -60.0 },
            { "19 Hz", at ([] (double r) { return testsignals::sine (lengthAt (r), 19.0, r, 1.0); }), -39.7 },
            { "15 Hz", at ([] (double r) { return testsignals::sine (lengthAt (r), 15.0, r, 1.0); }), -30.2 },
            { "19.2 Hz, vibrato 3 % at 5 Hz", at ([] (double r) { return vibrato (r, 19.2, 0.03, 5.0); }), -40.2 },
            { "45 Hz, 1 dB down and up every 0.2 s", at ([] (double r) { return levelSteps (r, 45.0, 1.0, 0.2); }), -41.5 },
            { "60 Hz, tremolo 6 dB at 8 Hz", at ([] (double r) { return tremolo (r, 60.0, 6.0, 8.0); }), -32.9 },
            { "50 Hz, 30 ms gaps every 0.2 s", at ([] (double r) { return gaps (r, 50.0, 0.03, 0.2); }), -32.7 },
            { "50 Hz, 10 ms gaps every 0.1 s", at ([] (double r) { return gaps (r, 50.0, 0.01, 0.1); }), -56.3 },
            { "a fifth, 45 + 67.5 Hz", at ([] (double r) { return twoNotes (r, 45.0, 67.5); }), -20.7 },
            { "a fourth, 45 + 60 Hz", at ([] (double r) { return twoNotes (r, 45.0, 60.0); }), -20.5 },
            { "a third, 45 + 56.25 Hz", at ([] (double r) { return twoNotes (r, 45.0, 56.25); }), -20.8 },
            { "beating, 45 + 46 Hz", at ([] (double r) { return twoNotes (r, 45.0, 46.0); }), -40.6 },
            { "kick every 0.5 s over 45 Hz", at ([] (double r) { return testsignals::kickAndSub (lengthAt (r), r); }), -25.6, true },
            { "kick every 0.25 s over 45 Hz", at ([] (double r) { return testsignals::kickAndSub (lengthAt (r), r, 0.25); }), -22.8, true },
        };
    }

    // What the limiter may leave: in the modes with a plateau after the peak
    // ("Modern", "Warm") no more than the peer, in the others 6 dB more, and
    // under -60 dB in any case; over a kick, 3 dB more in every mode.
    inline double limitDb (const Case& c, bool plateauMode)
    {
        if (c.kick)
            return c.peerDb + 3.0;
        return std::max (plateauMode ? c.peerDb : c.peerDb + 6.0, -60.0);
    }
}
