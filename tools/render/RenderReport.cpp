/*
 * Formats what a render job measured and did, as text for the terminal and as juce::var objects
 * for JSON. A job's text strings together its tracks' texts, then the album, codec-safe and
 * render-count parts; its JSON comes as one object per track, with job-wide values added, and one
 * for the album. Loudness and peak figures on both sides pass through roundedToHundredths, and so
 * does the verdict in readsOver, so a verdict agrees with the figure printed beside it. Whether
 * "after" holds a value decides if a render or only a measurement is described. The reports
 * themselves are read, not changed.
 */
#include "RenderReport.h"

#include "QuotedPath.h"
#include "RendererVersion.h"

#include <cmath>

namespace
{
    // The widths of 17, 13 and 14 characters match the heading line in figureTable; change them
    // together or the columns drift apart.
    juce::String row (const juce::String& name, double before, const std::optional<double>& after, const juce::String& unit)
    {
        // Peaks carry a plus sign when above zero, so that one over full scale stands out;
        // loudness and loudness range go without.
        const bool level = unit != "LU" && unit != "LUFS";
        auto text = name.paddedRight (' ', 17) + decibels (before, unit, level).paddedLeft (' ', 13);
        if (after)
            text << decibels (*after, unit, level).paddedLeft (' ', 14);
        return text + "\n";
    }

    // JSON has no infinities: a silent signal's figures are null.
    juce::var number (double value)
    {
        // Rounding here keeps the JSON figures equal to those in the text: -1.204 becomes -1.2 in
        // both.
        return std::isfinite (value) ? juce::var (roundedToHundredths (value)) : juce::var();
    }

    // The returned var holds a counted reference to the new object and frees it with the last
    // copy, so there is no delete here or in the other functions that build objects this way.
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

    // For the text only, as in "AAC 256 kb/s"; the JSON keeps the name's own case and gives the
    // bit rate as a separate number.
    juce::String codecLabel (const CodecResult& result)
    {
        return result.codec.name.toUpperCase() + " " + juce::String (result.codec.bitRateKbps) + " kb/s";
    }

    // "0.20 dB under the -1.0 dBTP asked for", from the peak as printed.
    juce::String marginText (double peak, double ceiling, const juce::String& unit)
    {
        // The peak is rounded before the subtraction so that the margin fits the peak as printed,
        // and the difference again to clear floating-point residue, which lets the test against
        // zero below be exact. With a ceiling of -1.0, a peak of -1.204 reads -1.20 and gives
        // "0.20 dB under", while -0.996 reads -1.00 and gives "at".
        const double margin = roundedToHundredths (ceiling - roundedToHundredths (peak));
        const auto asked = "the " + ceilingText (ceiling, unit) + " asked for";
        if (margin == 0.0)
            return "at " + asked;
        return juce::String (std::abs (margin), 2) + " dB " + (margin > 0 ? "under " : "OVER ") + asked;
    }

    juce::String figureTable (const LoudnessFigures& before, const std::optional<LoudnessFigures>& after)
    {
        // Picks one field from the second set of figures, or nothing when there is none; row then
        // leaves out its last column, just as the heading does.
        const auto afterOf = [&after] (double LoudnessFigures::*field) {
            return after ? std::optional<double> ((*after).*field) : std::nullopt;
        };
        juce::String text;
        text << juce::String().paddedRight (' ', 17) << juce::String (after ? "before" : "input").paddedLeft (' ', 13);
        if (after)
            text << juce::String ("after").paddedLeft (' ', 14);
        text << "\n"
             << row ("Integrated", before.integratedLufs, afterOf (&LoudnessFigures::integratedLufs), "LUFS")
             << row ("Loudness range", before.rangeLu, afterOf (&LoudnessFigures::rangeLu), "LU")
             << row ("Short-term max", before.shortTermMaxLufs, afterOf (&LoudnessFigures::shortTermMaxLufs), "LUFS")
             << row ("Sample peak", before.samplePeakDbfs, afterOf (&LoudnessFigures::samplePeakDbfs), "dBFS")
             << row ("True peak", before.truePeakDbtp, afterOf (&LoudnessFigures::truePeakDbtp), "dBTP");
        return text;
    }

    juce::String onOff (bool on)
    {
        return on ? "on" : "off";
    }

    // One line with the settings the render ran with, not merely those requested, ending with the
    // renderer's version. The preset, the requested ceiling and the target appear only when they
    // apply.
    juce::String settingsText (const RenderReport& report)
    {
        const auto& s = report.settings;
        juce::String text = "Settings: ";
        if (s.presetName.isNotEmpty())
            text << "preset \"" << s.presetName << "\", ";
        text << "mode " << s.modeName() << ", gain " << decibels (s.gainDb, "dB") << ", ceiling " << ceilingText (s.ceilingDb, s.ceilingUnit());
        // The two differ once the ceiling has been lowered, and the reader then sees both, as in
        // "ceiling -1.4 dBTP (-1.0 dBTP asked for)".
        if (s.ceilingDb != report.requestedCeilingDb)
            text << " (" << ceilingText (report.requestedCeilingDb, s.ceilingUnit()) << " asked for)";
        text << ", attack " << juce::String (s.attackPercent, 1) << " % (" << juce::String (s.attackMs(), 2) << " ms), release "
             << juce::String (s.releasePercent, 1) << " % (" << juce::String (s.releaseMs(), 2) << " ms), lookahead "
             << juce::String (s.lookaheadMs, 1) << " ms, Air " << onOff (s.air) << ", true peak " << onOff (s.truePeak);
        if (report.targetLufs)
            text << ", target " << (report.targetName.isNotEmpty() ? report.targetName + " " : juce::String())
                 << juce::String (*report.targetLufs, 1) << " LUFS";
        return text + "; nimbra-render " + rendererVersion() + "\n";
    }

    // The shortfall and the suggested loudness are left out when absent rather than written as
    // empty or null, so a reader has to test for the keys.
    juce::var safetyToJson (const CodecSafety& safety)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("requestedCeilingDb", number (safety.requestedCeilingDb));
        object->setProperty ("ceilingUsedDb", number (safety.ceilingUsedDb));
        object->setProperty ("renders", safety.renders);
        object->setProperty ("met", safety.met);
        if (safety.shortfall.isNotEmpty())
            object->setProperty ("shortfall", safety.shortfall);
        if (safety.suggestedLufs)
            object->setProperty ("suggestedTargetLufs", number (*safety.suggestedLufs));
        return juce::var (object);
    }

    // An empty list becomes an empty array, not null.
    juce::var stringsToJson (const juce::StringArray& strings)
    {
        juce::Array<juce::var> array;
        for (const auto& text : strings)
            array.add (text);
        return array;
    }
}

double roundedToHundredths (double value)
{
    const double rounded = std::round (value * 100.0) / 100.0;
    // Negative zero compares equal to zero, so this turns it into plain zero: -0.004 rounds to
    // -0.0 and would otherwise print with a minus sign.
    return rounded == 0.0 ? 0.0 : rounded;
}

// One decimal is enough for ceilings, which are whole tenths; measured peaks go through decibels,
// with two.
juce::String ceilingText (double db, const juce::String& unit)
{
    return juce::String (db, 1) + " " + unit;
}

// Against a ceiling of -1.0, a peak of -0.996 reads -1.00 and is not over, while -0.994 reads
// -0.99 and is. The small margin matters for a ceiling such as -1.1, which as a float widens to
// about -1.10000002: without it, a peak reading exactly -1.10 would count as over. A silent
// output, at minus infinity, is not over.
bool readsOver (double peakDb, double ceilingDb)
{
    // Ceilings are whole tenths of a dB; the margin covers their float form.
    return std::isfinite (peakDb) && roundedToHundredths (peakDb) > ceilingDb + 1.0e-6;
}

juce::String decibels (double value, const juce::String& unit, bool withPlus)
{
    if (! std::isfinite (value))
        return "-inf " + unit;
    const double rounded = roundedToHundredths (value);
    // The sign is decided on the rounded value, so 0.004 prints as "0.00" and not "+0.00".
    return (withPlus && rounded > 0.0 ? "+" : "") + juce::String (rounded, 2) + " " + unit;
}

double RenderReport::peakAgainstTheCeiling() const
{
    // With no render there is no peak; minus infinity makes readsOver answer false for it.
    if (! after)
        return -HUGE_VAL;
    return settings.truePeak ? after->truePeakDbtp : after->samplePeakDbfs;
}

juce::var RenderReport::settingsJson() const
{
    const auto& s = settings;
    auto* object = new juce::DynamicObject();
    // The stored number counts from zero and the reported one from one: 0 is given as 1.
    if (s.factoryPreset)
        object->setProperty ("presetNumber", *s.factoryPreset + 1);
    if (s.presetName.isNotEmpty())
        object->setProperty ("preset", s.presetName);
    object->setProperty ("mode", s.modeName());
    object->setProperty ("gainDb", number (s.gainDb));
    object->setProperty ("ceilingDb", number (s.ceilingDb));
    object->setProperty ("ceilingUnit", s.ceilingUnit());
    // Given next to ceilingDb even when the two are equal, so a lowered ceiling can be told by
    // comparing them.
    object->setProperty ("requestedCeilingDb", number (requestedCeilingDb));
    object->setProperty ("attackPercent", number (s.attackPercent));
    object->setProperty ("attackMs", number (s.attackMs()));
    object->setProperty ("releasePercent", number (s.releasePercent));
    object->setProperty ("releaseMs", number (s.releaseMs()));
    object->setProperty ("lookaheadMs", number (s.lookaheadMs));
    object->setProperty ("air", s.air);
    object->setProperty ("truePeak", s.truePeak);
    if (targetLufs)
        object->setProperty ("targetLufs", number (*targetLufs));
    if (targetName.isNotEmpty())
        object->setProperty ("target", targetName);
    return juce::var (object);
}

// A track that was only measured gets its input, format and a one-column table; the output path,
// latency, settings and gain reduction need a render.
juce::String RenderReport::toText() const
{
    juce::String text;
    text << PathsAsGiven::of (input);
    if (after)
        text << " -> " << PathsAsGiven::of (output);
    text << "\n" << juce::String (sampleRate, 0) << " Hz, " << (channels == 1 ? "mono" : "stereo") << ", "
         << juce::String (static_cast<double> (lengthInSamples) / sampleRate, 2) << " s";
    if (after)
        text << ", latency of " << latencySamples << " samples compensated\n" << settingsText (*this);
    else
        text << "\n";
    text << figureTable (before, after);
    if (after)
        text << "Largest gain reduction: " << juce::String (maxGainReductionDb, 2) << " dB\n";
    if (! codecResults.empty())
    {
        text << "After lossy codecs (" << kCodecNote << "):\n";
        // Margins are taken from the ceiling asked for, not the one the render ran with, because
        // codec-safe rendering lowers the second to make decoded peaks hold the first. Asked for
        // -1.0 and run at -1.4, a decoded peak of -1.1 reads "0.10 dB under".
        for (const auto& result : codecResults)
            text << "  " << codecLabel (result).paddedRight (' ', 15) << juce::String (result.sampleRate) << " Hz   true peak "
                 << decibels (result.truePeakDbtp, "dBTP") << ", " << marginText (result.truePeakDbtp, requestedCeilingDb, "dBTP")
                 << "\n";
    }
    for (const auto& note : notes)
        text << "Note: " << note << "\n";
    for (const auto& warning : warnings)
        text << "Warning: " << warning << "\n";
    return text;
}

juce::var RenderReport::toJson() const
{
    auto* object = new juce::DynamicObject();
    // Standard input and output pass through temporary files, named "-" here as on the command line.
    const auto pathOf = [] (const juce::File& file) {
        const auto given = PathsAsGiven::of (file);
        // Other files are given by their full path, whatever form the user typed.
        return given == kStandardInput || given == kStandardOutput ? juce::String ("-") : file.getFullPathName();
    };
    object->setProperty ("input", pathOf (input));
    // A default-constructed File stands for no output, and the key is then left out.
    if (output != juce::File())
        object->setProperty ("output", pathOf (output));
    // Failure is tested first, so a track with an error is "failed" even if it also holds figures
    // from a render.
    object->setProperty ("status", failed() ? "failed" : after ? "rendered" : "measured");
    // A failed track's object ends here, with its paths, status and error; readers must not expect
    // figures in it.
    if (failed())
    {
        object->setProperty ("error", error);
        return juce::var (object);
    }
    object->setProperty ("sampleRate", sampleRate);
    object->setProperty ("channels", channels);
    object->setProperty ("lengthInSamples", lengthInSamples);
    auto* nonFiniteObject = new juce::DynamicObject();
    nonFiniteObject->setProperty ("count", nonFinite.count);
    // The position starts as -1, which is no sample index, so with a count of zero it is written
    // as null.
    nonFiniteObject->setProperty ("firstPosition", nonFinite.count > 0 ? juce::var (nonFinite.firstPosition) : juce::var());
    object->setProperty ("nonFiniteSamples", juce::var (nonFiniteObject));
    object->setProperty ("before", figuresToJson (before));
    if (after)
    {
        object->setProperty ("settings", settingsJson());
        object->setProperty ("latencySamples", latencySamples);
        object->setProperty ("inputGainDb", number (settings.gainDb));
        object->setProperty ("ceilingDb", number (settings.ceilingDb));
        object->setProperty ("after", figuresToJson (*after));
        object->setProperty ("maxGainReductionDb", number (maxGainReductionDb));
    }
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
            // Positive when under the ceiling and negative when over, rounded in the same two
            // steps as marginText so that text and JSON agree.
            check->setProperty ("marginDb", number (requestedCeilingDb - roundedToHundredths (result.truePeakDbtp)));
            checks.add (juce::var (check));
        }
        object->setProperty ("codecChecks", checks);
        object->setProperty ("codecNote", kCodecNote);
    }
    object->setProperty ("notes", stringsToJson (notes));
    object->setProperty ("warnings", stringsToJson (warnings));
    return juce::var (object);
}

// The codec-checked renders are part of the limited ones, hence the brackets, while the gain
// search's are counted apart: "Renders: 3 limited (2 codec-checked), 5 for the gain search, 1 made
// again".
juce::String RenderCounts::toText() const
{
    juce::String text;
    text << "Renders: " << limited << " limited";
    if (codecChecked > 0)
        text << " (" << codecChecked << " codec-checked)";
    if (gainSearch > 0)
        text << ", " << gainSearch << " for the gain search";
    return text << ", " << madeAgain << " made again\n";
}

juce::var RenderCounts::toJson() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("gainSearch", gainSearch);
    object->setProperty ("limited", limited);
    object->setProperty ("codecChecked", codecChecked);
    object->setProperty ("madeAgain", madeAgain);
    return juce::var (object);
}

bool JobReport::fallsShort() const
{
    // Each track is held to the ceiling asked for, not to a lowered one. Failed tracks are passed
    // over, as they report their own error.
    for (const auto& track : tracks)
        if (! track.failed() && track.after && readsOver (track.peakAgainstTheCeiling(), track.requestedCeilingDb))
            return true;
    // "met" starts out false, so it means something only when codec-safe rendering was asked for.
    return codecSafety.asked && ! codecSafety.met;
}

juce::String JobReport::toText() const
{
    juce::String text;
    for (const auto& track : tracks)
        text << track.toText() << "\n";
    // The first track speaks for the whole job: its tracks are either all rendered or all only
    // measured.
    const bool rendered = ! tracks.empty() && tracks.front().after.has_value();
    if (album && ! tracks.empty())
    {
        text << "Album of " << static_cast<int> (tracks.size()) << " tracks as one programme";
        // An album is rendered with one input gain, so the first track's is everyone's.
        if (rendered)
            text << ", input gain " << decibels (tracks.front().settings.gainDb, "dB") << " for every track";
        // albumAfter is a plain member that exists even when nothing was rendered, so it is passed
        // on only after a render; otherwise its initial values would show as measurements.
        text << "\n" << figureTable (albumBefore, rendered ? std::optional (albumAfter) : std::nullopt) << "\n";
    }
    if (codecSafety.asked)
    {
        const auto unit = tracks.empty() ? juce::String ("dBTP") : tracks.front().settings.ceilingUnit();
        text << "Codec-safe: ceiling " << ceilingText (codecSafety.ceilingUsedDb, unit) << " used for the "
             << ceilingText (codecSafety.requestedCeilingDb, unit) << " asked for (" << codecSafety.renders
             << (codecSafety.renders == 1 ? " render); " : " renders); ");
        if (codecSafety.met)
            text << "every checked codec's true peak is at or under " << ceilingText (codecSafety.requestedCeilingDb, unit) << "\n";
        else
            text << "NOT MET: " << codecSafety.shortfall << "\n";
    }
    if (rendered)
        text << renders.toText();
    return text;
}

juce::var JobReport::albumJson() const
{
    if (! album)
        return {};
    auto* object = new juce::DynamicObject();
    object->setProperty ("tracks", static_cast<int> (tracks.size()));
    object->setProperty ("before", figuresToJson (albumBefore));
    // The same test as in toText keeps the unfilled albumAfter out of the JSON.
    if (! tracks.empty() && tracks.front().after)
    {
        object->setProperty ("inputGainDb", number (tracks.front().settings.gainDb));
        object->setProperty ("after", figuresToJson (albumAfter));
    }
    if (codecSafety.asked)
        object->setProperty ("codecSafe", safetyToJson (codecSafety));
    return juce::var (object);
}

// Job-wide values are repeated in every track they apply to, so that each object can be read on
// its own.
juce::Array<juce::var> JobReport::trackJson() const
{
    juce::Array<juce::var> objects;
    for (const auto& track : tracks)
    {
        auto object = track.toJson();
        // toJson returns an object on both of its paths, so the pointer is not null, and setting a
        // property through it changes the object that the var holds.
        if (codecSafety.asked && ! track.failed())
            object.getDynamicObject()->setProperty ("codecSafe", safetyToJson (codecSafety));
        // The counts cover the whole job, not this track alone, so adding them up over an album's
        // tracks would count each render several times.
        if (track.after && ! track.failed())
            object.getDynamicObject()->setProperty ("renders", renders.toJson());
        objects.add (object);
    }
    return objects;
}
