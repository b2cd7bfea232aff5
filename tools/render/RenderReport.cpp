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

    const char* const kCodecNote = "FFmpeg's encoders (AAC, LAME MP3, libopus); streaming services use encoders of their own, "
                                   "so their results can differ";

    juce::String codecLabel (const CodecResult& result)
    {
        return result.codec.name.toUpperCase() + " " + juce::String (result.codec.bitRateKbps) + " kb/s";
    }

    juce::String marginText (double margin)
    {
        const double rounded = std::round (margin * 100.0) / 100.0;
        if (rounded == 0.0)
            return "at the ceiling";
        return juce::String (std::abs (rounded), 2) + " dB " + (rounded > 0 ? "under" : "OVER") + " the ceiling";
    }

    juce::String figureTable (const LoudnessFigures& before, const LoudnessFigures& after)
    {
        juce::String text;
        text << juce::String().paddedRight (' ', 17) << juce::String ("before").paddedLeft (' ', 12)
             << juce::String ("after").paddedLeft (' ', 13) << "\n"
             << row ("Integrated", before.integratedLufs, after.integratedLufs, "LUFS")
             << row ("Loudness range", before.rangeLu, after.rangeLu, "LU")
             << row ("Short-term max", before.shortTermMaxLufs, after.shortTermMaxLufs, "LUFS")
             << row ("Sample peak", before.samplePeakDbfs, after.samplePeakDbfs, "dBFS")
             << row ("True peak", before.truePeakDbtp, after.truePeakDbtp, "dBTP");
        return text;
    }

    juce::var safetyToJson (const CodecSafety& safety)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("requestedCeilingDb", number (safety.requestedCeilingDb));
        object->setProperty ("ceilingUsedDb", number (safety.ceilingUsedDb));
        object->setProperty ("renders", safety.renders);
        object->setProperty ("met", safety.met);
        if (safety.shortfall.isNotEmpty())
            object->setProperty ("shortfall", safety.shortfall);
        return juce::var (object);
    }
}

juce::String RenderReport::toText() const
{
    juce::String text;
    text << input.getFileName() << " -> " << output.getFullPathName() << "\n"
         << juce::String (sampleRate, 0) << " Hz, " << (channels == 1 ? "mono" : "stereo") << ", "
         << juce::String (static_cast<double> (lengthInSamples) / sampleRate, 2) << " s, latency of "
         << latencySamples << " samples compensated, input gain " << juce::String (inputGainDb, 2) << " dB"
         << ", ceiling " << juce::String (ceilingDb, 1) << " dBTP\n"
         << figureTable (before, after)
         << "Largest gain reduction: " << juce::String (maxGainReductionDb, 1) << " dB\n";
    if (! codecResults.empty())
    {
        text << "After lossy codecs (" << kCodecNote << "):\n";
        for (const auto& result : codecResults)
            text << "  " << codecLabel (result).paddedRight (' ', 15) << juce::String (result.sampleRate) << " Hz   true peak "
                 << figure (result.truePeakDbtp, "dBTP") << ", " << marginText (requestedCeilingDb - result.truePeakDbtp) << "\n";
    }
    if (warning.isNotEmpty())
        text << "Warning: " << warning << "\n";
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
    object->setProperty ("ceilingDb", number (ceilingDb));
    if (! codecResults.empty())
    {
        juce::Array<juce::var> checks;
        for (const auto& result : codecResults)
        {
            auto* check = new juce::DynamicObject();
            check->setProperty ("codec", result.codec.name);
            check->setProperty ("bitRateKbps", result.codec.bitRateKbps);
            check->setProperty ("sampleRate", result.sampleRate);
            check->setProperty ("truePeakDbtp", number (result.truePeakDbtp));
            check->setProperty ("marginDb", number (requestedCeilingDb - result.truePeakDbtp));
            checks.add (juce::var (check));
        }
        object->setProperty ("codecChecks", checks);
        object->setProperty ("codecNote", kCodecNote);
    }
    if (warning.isNotEmpty())
        object->setProperty ("warning", warning);
    return juce::var (object);
}

juce::String JobReport::toText() const
{
    juce::String text;
    for (const auto& track : tracks)
        text << track.toText() << "\n";
    if (isAlbum())
        text << "Album of " << static_cast<int> (tracks.size()) << " tracks as one programme, input gain "
             << juce::String (tracks.front().inputGainDb, 2) << " dB for every track\n"
             << figureTable (albumBefore, albumAfter) << "\n";
    if (codecSafety.asked)
    {
        text << "Codec-safe: ceiling " << juce::String (codecSafety.ceilingUsedDb, 1) << " dBTP used for the "
             << juce::String (codecSafety.requestedCeilingDb, 1) << " dBTP asked for (" << codecSafety.renders
             << (codecSafety.renders == 1 ? " render); " : " renders); ");
        if (codecSafety.met)
            text << "every checked codec's true peak is at or under " << juce::String (codecSafety.requestedCeilingDb, 1) << " dBTP\n";
        else
            text << "NOT MET: " << codecSafety.shortfall << "\n";
    }
    return text;
}

juce::var JobReport::toJson() const
{
    juce::Array<juce::var> trackObjects;
    for (const auto& track : tracks)
    {
        auto object = track.toJson();
        if (codecSafety.asked)
            object.getDynamicObject()->setProperty ("codecSafe", safetyToJson (codecSafety));
        trackObjects.add (object);
    }
    if (! isAlbum())
        return trackObjects;

    auto* albumObject = new juce::DynamicObject();
    albumObject->setProperty ("tracks", static_cast<int> (tracks.size()));
    albumObject->setProperty ("inputGainDb", tracks.empty() ? juce::var() : number (tracks.front().inputGainDb));
    albumObject->setProperty ("before", figuresToJson (albumBefore));
    albumObject->setProperty ("after", figuresToJson (albumAfter));
    if (codecSafety.asked)
        albumObject->setProperty ("codecSafe", safetyToJson (codecSafety));
    auto* object = new juce::DynamicObject();
    object->setProperty ("album", juce::var (albumObject));
    object->setProperty ("tracks", trackObjects);
    return juce::var (object);
}
