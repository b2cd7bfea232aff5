/*
 * Reads the report lines that catalog tasks left in one folder and sums them up as text or JSON.
 * collectReports first reduces them to one entry per row number, then counts the statuses and
 * gathers failures, and hands the measurements of the other rows to two Spread objects. These work
 * out the lowest, middle and highest value when the summary is printed.
 */
#include "Catalog.h"

#include "QuotedPath.h"
#include "RenderReport.h"

#include <algorithm>
#include <iostream>
#include <map>

namespace
{
    // Collects values in whatever order they come; both methods sort a copy, so values is left as
    // it was.
    struct Spread
    {
        std::vector<double> values;

        // The unit becomes part of the names, as in "minLufs". Without values the result is void,
        // which is written as null.
        juce::var toJson (const juce::String& unit) const
        {
            if (values.empty())
                return {};
            auto sorted = values;
            std::sort (sorted.begin(), sorted.end());
            auto* object = new juce::DynamicObject();
            object->setProperty ("min" + unit, roundedToHundredths (sorted.front()));
            // With an even number of values this is the upper of the middle two: of -20, -18, -16
            // and -14 it takes index 2, which is -16.
            object->setProperty ("median" + unit, roundedToHundredths (sorted[sorted.size() / 2]));
            object->setProperty ("max" + unit, roundedToHundredths (sorted.back()));
            return juce::var (object);
        }

        juce::String toText (const juce::String& unit) const
        {
            if (values.empty())
                return "none";
            auto sorted = values;
            std::sort (sorted.begin(), sorted.end());
            return decibels (sorted.front(), unit, false) + " to " + decibels (sorted.back(), unit, false) + " (median "
                   + decibels (sorted[sorted.size() / 2], unit, false) + ")";
        }
    };
}

int collectReports (const RenderCommand& command, std::ostream& out)
{
    auto files = command.collect.findChildFiles (juce::File::findFiles, false, "*.jsonl");
    if (files.isEmpty())
    {
        std::cerr << "nimbra-render: error: " << quotedPath (command.collect) << " holds no reports (*.jsonl)" << std::endl;
        return 2;
    }
    // A row reported again (a task run again) counts as its latest report says.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() < b.getLastModificationTime();
    });
    // Files are read from oldest to newest, so a later line for a row replaces the earlier one. A
    // row that failed in one report and was rendered in a newer one counts once, as rendered.
    // Lines that are not JSON objects with a "row" are passed over.
    std::map<int, juce::var> rows;
    for (const auto& file : files)
        for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
            if (const auto row = juce::JSON::parse (line); row.isObject() && row.hasProperty ("row"))
                rows[static_cast<int> (row["row"])] = row;

    // The three statuses start at zero so that the JSON summary names each of them even when no
    // row has it.
    std::map<juce::String, int> counts { { "rendered", 0 }, { "skipped", 0 }, { "failed", 0 } };
    juce::Array<juce::var> failures;
    Spread loudness, truePeak;
    for (const auto& [number, row] : rows)
    {
        const auto status = row["status"].toString();
        counts[status] += 1;
        if (status == "failed")
        {
            auto* failure = new juce::DynamicObject();
            failure->setProperty ("row", number);
            failure->setProperty ("input", row["input"]);
            failure->setProperty ("error", row["error"]);
            failures.add (juce::var (failure));
            continue;
        }
        // Skipped rows count here too, as their reports carry the measurements from the sidecar. A
        // missing or null value is left out rather than taken as zero.
        const auto& after = row["after"];
        if (! after["integratedLufs"].isVoid())
            loudness.values.push_back (static_cast<double> (after["integratedLufs"]));
        if (! after["truePeakDbtp"].isVoid())
            truePeak.values.push_back (static_cast<double> (after["truePeakDbtp"]));
    }

    if (command.json)
    {
        auto* summary = new juce::DynamicObject();
        summary->setProperty ("rows", static_cast<int> (rows.size()));
        for (const auto& [status, count] : counts)
            summary->setProperty (status, count);
        summary->setProperty ("failures", failures);
        summary->setProperty ("loudnessLufs", loudness.toJson ("Lufs"));
        summary->setProperty ("truePeakDbtp", truePeak.toJson ("Dbtp"));
        out << juce::JSON::toString (juce::var (summary), false, 4) << std::endl;
    }
    else
    {
        out << rows.size() << " rows: " << counts["rendered"] << " rendered, " << counts["skipped"] << " skipped, " << counts["failed"]
            << " failed\n";
        for (const auto& failure : failures)
            out << "  row " << static_cast<int> (failure["row"]) << " (" << failure["input"].toString() << ") failed: "
                << failure["error"].toString() << "\n";
        out << "Integrated loudness after: " << loudness.toText ("LUFS") << "\n"
            << "True peak after: " << truePeak.toText ("dBTP") << "\n";
    }
    // Only the latest report of each row matters here, so a failure that a later run put right no
    // longer gives 1.
    return counts["failed"] > 0 ? 1 : 0;
}
