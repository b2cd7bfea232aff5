#pragma once

#include "AudioMeasures.h"
#include "ProcessorHarness.h"

#include <algorithm>

// A tone held through the processor while one parameter changes between two
// blocks, as automation or a learned controller changes it, and the click it
// leaves: what lies above the tone's band (an 8th-order high-pass at 5 kHz,
// 10 kHz for tones above 2 kHz) within 150 ms of the change reaching the
// output, beside the same reading of the steady output before and after.
namespace parameterchanges
{
    constexpr double kRate = 48000.0;
    // A block boundary for blocks of 64 to 2048, 0.34 s in.
    constexpr size_t kChangeAt = 16384;
    constexpr size_t kWindow = 7200;
    constexpr size_t kLength = kChangeAt + 2 * kWindow + 4800 + kWindow;

    struct Change
    {
        const char* name;
        const juce::String* id;
        float before, after;
        // The tone's level and the Gain it runs at.
        float toneDb, gainDb;
    };

    inline const Change kChanges[] = {
        { "Gain 0 -> +6 dB", &Parameters::gainID, 0.0f, 6.0f, -20.0f, 0.0f },
        { "Gain +6 -> 0 dB", &Parameters::gainID, 6.0f, 0.0f, -20.0f, 0.0f },
        { "Ceiling -0.1 -> -24 dB", &Parameters::ceilingID, -0.1f, -24.0f, -20.0f, 0.0f },
        { "Ceiling -1 -> -4 dB, limited", &Parameters::ceilingID, -1.0f, -4.0f, -3.0f, 6.0f },
        { "Ceiling -4 -> -1 dB, limited", &Parameters::ceilingID, -4.0f, -1.0f, -3.0f, 6.0f },
        { "True peak on -> off", &Parameters::truePeakID, 1.0f, 0.0f, -3.0f, 6.0f },
        { "True peak off -> on", &Parameters::truePeakID, 0.0f, 1.0f, -3.0f, 6.0f },
        { "Lookahead 5 -> 10 ms", &Parameters::lookaheadID, 5.0f, 10.0f, -3.0f, 6.0f },
        { "Mode Modern -> Punch", &Parameters::modeID, 0.0f, 3.0f, -3.0f, 6.0f },
    };

    struct Render
    {
        std::vector<std::vector<float>> out;
        int latencyBefore = 0, latencyAfter = 0;
    };

    // Air off; attack and release at timing %.
    inline Render render (const Change& change, double frequency, int block, float timing)
    {
        ProcessorHarness h;
        h.set (Parameters::airID, 0.0f);
        h.set (Parameters::gainID, change.gainDb);
        h.set (Parameters::attackID, timing);
        h.set (Parameters::releaseID, timing);
        h.set (*change.id, change.before);
        h.prepare (kRate, block);

        const auto tone = testsignals::sine (kLength, frequency, kRate, juce::Decibels::decibelsToGain (change.toneDb));
        const std::vector<float> first (tone.begin(), tone.begin() + kChangeAt), rest (tone.begin() + kChangeAt, tone.end());
        Render r;
        r.out = h.process ({ first, first }, { block });
        r.latencyBefore = h.processor->getLatencySamples();
        h.set (*change.id, change.after);
        r.latencyAfter = h.processor->getLatencySamples();
        const auto after = h.process ({ rest, rest }, { block });
        for (size_t c = 0; c < 2; ++c)
            r.out[c].insert (r.out[c].end(), after[c].begin(), after[c].end());
        return r;
    }

    struct Click
    {
        double click, steadyBefore, steadyAfter;
    };

    inline Click clickOf (const Render& r, double frequency)
    {
        const auto& out = r.out[0];
        const double cutoff = frequency > 2000.0 ? 10000.0 : 5000.0;
        const size_t reached = kChangeAt + static_cast<size_t> (std::max (r.latencyBefore, r.latencyAfter));
        return { measures::clickPeakDb (out, kRate, cutoff, kChangeAt, reached + kWindow),
                 measures::clickPeakDb (out, kRate, cutoff, kChangeAt - kWindow, kChangeAt),
                 measures::clickPeakDb (out, kRate, cutoff, reached + kWindow + 4800, kLength) };
    }
}
