/*
 * Searches for an input gain by rendering, measuring and correcting until the loudness lies within
 * the tolerance. While the measurements fall on one side of the target, a slope estimate
 * extrapolates the next gain; once there is one on each side, the next gain is taken from between
 * them. The closest measurement is kept apart from these, so a search that runs out of renders
 * still reports its best gain.
 */
#include "LoudnessTarget.h"

#include <cmath>
#include <optional>

namespace
{
    struct Point
    {
        float gain;
        double miss; // measured minus target
    };

    juce::String formatDb (double value, const juce::String& unit)
    {
        return (value > 0 ? "+" : "") + juce::String (value, 1) + " " + unit;
    }
}

LoudnessSearchResult findGainForLoudness (const LoudnessSearch& search, const std::function<double (float gainDb)>& measure)
{
    LoudnessSearchResult result;
    std::optional<Point> below, above, best;
    // Loudness rises at most dB for dB with the gain; limiting flattens it.
    double slope = 1.0;
    float gain = juce::jlimit (search.minGainDb, search.maxGainDb, search.startGainDb);

    while (result.renders < search.maxRenders)
    {
        const double loudness = measure (gain);
        ++result.renders;
        if (! std::isfinite (loudness))
        {
            result.error = "the output has no integrated loudness (silent, or shorter than 0.4 s)";
            return result;
        }

        const Point point { gain, loudness - search.targetLufs };
        if (! best || std::abs (point.miss) < std::abs (best->miss))
        {
            best = point;
            result.gainDb = gain;
            result.loudnessLufs = loudness;
        }
        if (std::abs (point.miss) <= search.toleranceLu)
        {
            result.reached = true;
            return result;
        }

        auto& side = point.miss < 0 ? below : above;
        // Two points on one side give a measured slope. From 0 dB missing by -6 to 6 dB missing by
        // -2 it is 4/6, so the next try is 6 + 2/0.667 = 9 dB. The lower bound keeps a flattened
        // response from dividing by nearly zero.
        if (side && side->gain != point.gain)
            slope = juce::jlimit (0.02, 1.0, (point.miss - side->miss) / static_cast<double> (point.gain - side->gain));
        side = point;

        float next;
        if (below && above)
        {
            // Secant inside the bracket, pulled towards its middle so that a
            // flat stretch cannot stall the search at one end.
            const double t = -below->miss / (above->miss - below->miss);
            const double secant = below->gain + t * (above->gain - below->gain);
            const double middle = 0.5 * (below->gain + above->gain);
            // If 6 dB misses by -2 and 9 dB by +1, the secant gives 8 dB and the middle 7.5 dB;
            // the middle is used after every third render.
            next = static_cast<float> (result.renders % 3 == 0 ? middle : secant);
        }
        else
        {
            next = juce::jlimit (search.minGainDb, search.maxGainDb, static_cast<float> (gain - point.miss / slope));
            // At a limit of the range the clamp returns the gain just measured, and rendering it
            // again would bring nothing new.
            if (next == gain)
            {
                const bool tooQuiet = point.miss < 0;
                result.error = juce::String (search.targetLufs, 1) + " LUFS cannot be reached: at "
                               + formatDb (gain, "dB") + " input gain the output measures " + juce::String (loudness, 1)
                               + " LUFS (" + (tooQuiet ? "too quiet" : "too loud") + " at the end of the gain range)";
                return result;
            }
        }
        gain = next;
    }

    result.error = juce::String (search.targetLufs, 1) + " LUFS was not met within " + juce::String (search.maxRenders)
                   + " renders; the closest was " + juce::String (result.loudnessLufs, 2) + " LUFS";
    return result;
}
