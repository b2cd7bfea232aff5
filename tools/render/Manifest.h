#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One row of a catalog: an input, its output, and the options that row adds
// to the command line's ("--preset 12", "--target spotify", "--ceiling -1").
struct ManifestRow
{
    // 1-based among the rows, as the reports number them.
    int number = 0;
    int line = 0;
    juce::String input;
    juce::String output;
    // Rows with one album name share one input gain and render together.
    juce::String album;
    // Each column's option and value, in the columns' order.
    juce::StringArray options;
    // Why the row cannot be rendered as written, or empty.
    juce::String error;
};

// A tab-separated catalog: a header line naming the columns ("input" and
// "output" first, then any of "album" and the renderer's options without their
// dashes), then one row per file. Paths are taken against the manifest's folder.
struct Manifest
{
    juce::File folder;
    std::vector<ManifestRow> rows;
    // Why the manifest as a whole cannot be read, or empty.
    juce::String error;

    // The units of work, in manifest order: each album's rows together, every
    // other row alone; each unit is the indices of its rows.
    std::vector<std::vector<size_t>> units() const;
};

Manifest readManifest (const juce::File& file);
