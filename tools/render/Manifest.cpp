/*
 * Parses tab-separated text into rows and groups the rows into units of work. readManifest takes
 * the first line that is neither blank nor a comment as the header, checks its columns, then turns
 * each later line into a row. A fault in the file or header ends the reading with an error and no
 * rows, while a fault in one row is stored in that row and reading goes on. Option values are
 * passed on as text and not checked here.
 */
#include "Manifest.h"

#include "PluginSetup.h"
#include "QuotedPath.h"
#include "state/WellFormedUtf8.h"

#include <map>

namespace
{
    // The options a row may set: what changes a render's sound or its file.
    bool isRowOption (const juce::String& column)
    {
        static const juce::StringArray options { "preset", "preset-file", "target", "target-lufs", "codec-check", "format" };
        return options.contains (column) || parameterIDForOption (column).isNotEmpty();
    }
}

// An album's unit stands where its first row appears, even if other rows come in between. Rows
// with albums A, none, A give the units {0, 2} and {1}.
std::vector<std::vector<size_t>> Manifest::units() const
{
    std::vector<std::vector<size_t>> result;
    std::map<juce::String, size_t> albumUnit;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& album = rows[i].album;
        if (album.isEmpty())
        {
            result.push_back ({ i });
            continue;
        }
        // emplace leaves an existing entry alone, so found points at the album's unit whether it
        // is new or not; result.size() is the index a new unit is about to get.
        const auto [found, added] = albumUnit.emplace (album, result.size());
        if (added)
            result.emplace_back();
        result[found->second].push_back (i);
    }
    return result;
}

Manifest readManifest (const juce::File& file)
{
    Manifest manifest;
    manifest.folder = file.getParentDirectory();
    juce::StringArray lines;
    if (! file.existsAsFile())
    {
        manifest.error = "the manifest " + quotedPath (file) + " does not exist";
        return manifest;
    }
    // Paths made of text that is not UTF-8 can send JUCE's path handling into an endless loop.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || ! isWellFormedUtf8 (static_cast<const char*> (bytes.getData()), bytes.getSize()))
    {
        manifest.error = "the manifest " + quotedPath (file) + " cannot be read as UTF-8 text";
        return manifest;
    }
    lines.addLines (bytes.toString());

    juce::StringArray columns;
    int headerLine = 0;
    for (int l = 0; l < lines.size(); ++l)
    {
        const auto line = lines[l].trimCharactersAtEnd ("\r");
        // Skipped lines still count in l, so reported line numbers match the file. A # marks a
        // comment only as the line's very first character.
        if (line.trim().isEmpty() || line.startsWith ("#"))
            continue;
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        if (columns.isEmpty())
        {
            headerLine = l + 1;
            for (const auto& field : fields)
                columns.add (field.trim().toLowerCase());
            if (columns.size() < 2 || columns[0] != "input" || columns[1] != "output")
            {
                manifest.error = quotedPath (file) + ", line " + juce::String (headerLine)
                                 + ": the header must name the columns, \"input\" and \"output\" first, separated by tabs";
                return manifest;
            }
            for (int c = 2; c < columns.size(); ++c)
                if (columns[c] != "album" && ! isRowOption (columns[c]))
                {
                    manifest.error = quotedPath (file) + ", line " + juce::String (headerLine) + ": unknown column \"" + columns[c]
                                     + "\" (columns: input, output, album, preset, preset-file, target, target-lufs, "
                                       "codec-check, format and the parameters, as the options are named)";
                    return manifest;
                }
            auto unique = columns;
            unique.removeDuplicates (false);
            if (unique.size() != columns.size())
            {
                manifest.error = quotedPath (file) + ", line " + juce::String (headerLine) + ": a column is named twice";
                return manifest;
            }
            continue;
        }

        ManifestRow row;
        row.number = static_cast<int> (manifest.rows.size()) + 1;
        row.line = l + 1;
        row.input = fields[0].trim();
        row.output = fields.size() > 1 ? fields[1].trim() : juce::String();
        const auto where = "line " + juce::String (row.line) + ": ";
        if (fields.size() > columns.size())
            row.error = where + "more fields than the header names";
        else if (row.input.isEmpty() || row.output.isEmpty())
            row.error = where + "an input and an output are needed";
        // Both bounds are needed: a short row leaves its last columns unset, and a row with too
        // many fields must not index past the header's names.
        for (int c = 2; c < fields.size() && c < columns.size(); ++c)
        {
            const auto value = fields[c].trim();
            if (value.isEmpty())
                continue;
            // A value of -14 under target-lufs becomes "--target-lufs=-14".
            if (columns[c] == "album")
                row.album = value;
            else
                row.options.add ("--" + columns[c] + "=" + value);
        }
        manifest.rows.push_back (row);
    }
    if (columns.isEmpty())
        manifest.error = quotedPath (file) + " has no header line";
    return manifest;
}
