#include "RenderReport.h"

#include <cmath>

namespace
{
    juce::String figure (double value, const juce::String& unit)
    {
        if (! std::isfinite (value))
            return "-inf " + unit;
        // Levels carry their sign, and a value that rounds to zero shows none.
        const double rounded = std::round (value * 10.0) / 10.0;
        const bool showPlus = unit != "LU" && unit != "LUFS";
        return (showPlus && rounded > 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 1) + " " + unit;
    }

    juce::String row (const juce::String& name, double before, double after, const juce::String& unit)
    {
        return name.paddedRight (' ', 17) + figure (before, unit).paddedLeft (' ', 12)
               + figure (after, unit).paddedLeft (' ', 13) + "\n";
    }

    // JSON has no infinities: a silent signal's figures are null.
    juce::var number (double value)
    {
        return std::isfinite (value) ? juce::var (std::round (value * 100.0) / 100.0) : juce::var();
    }

    juce::var figuresToJson (const LoudnessFigures& figures)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("integratedLufs", number (figures.integratedLufs));
        object->setProperty ("loudnessRangeLu", number (figures.rangeLu));
        object->setProperty ("shortTermMaxLufs", number (figures.shortTermMaxLufs));
        object->setProperty ("samplePeakDbfs", number (figures.samplePeakDbfs));
        object->setProperty ("truePeakDbtp", number (figures.truePeakDbtp));
        return juce::var (object);
    }
}

juce::String RenderReport::toText() const
{
    juce::String text;
    text << input.getFileName() << " -> " << output.getFullPathName() << "\n"
         << juce::String (sampleRate, 0) << " Hz, " << (channels == 1 ? "mono" : "stereo") << ", "
         << juce::String (static_cast<double> (lengthInSamples) / sampleRate, 2) << " s, latency of "
         << latencySamples << " samples compensated, input gain " << juce::String (inputGainDb, 2) << " dB\n"
         << juce::String().paddedRight (' ', 17) << juce::String ("before").paddedLeft (' ', 12)
         << juce::String ("after").paddedLeft (' ', 13) << "\n"
         << row ("Integrated", before.integratedLufs, after.integratedLufs, "LUFS")
         << row ("Loudness range", before.rangeLu, after.rangeLu, "LU")
         << row ("Short-term max", before.shortTermMaxLufs, after.shortTermMaxLufs, "LUFS")
         << row ("Sample peak", before.samplePeakDbfs, after.samplePeakDbfs, "dBFS")
         << row ("True peak", before.truePeakDbtp, after.truePeakDbtp, "dBTP")
         << "Largest gain reduction: " << juce::String (maxGainReductionDb, 1) << " dB\n";
    return text;
}

juce::var RenderReport::toJson() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("input", input.getFullPathName());
    object->setProperty ("output", output.getFullPathName());
    object->setProperty ("sampleRate", sampleRate);
    object->setProperty ("channels", channels);
    object->setProperty ("lengthInSamples", lengthInSamples);
    object->setProperty ("latencySamples", latencySamples);
    object->setProperty ("inputGainDb", number (inputGainDb));
    object->setProperty ("before", figuresToJson (before));
    object->setProperty ("after", figuresToJson (after));
    object->setProperty ("maxGainReductionDb", number (maxGainReductionDb));
    return juce::var (object);
}
