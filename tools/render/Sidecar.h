#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A file's size and a hash of its content.
struct FileIdentity
{
    juce::int64 size = -1;
    juce::String hash;

    bool operator== (const FileIdentity& other) const { return size == other.size && hash == other.hash; }
    // Absent when the file cannot be read.
    static std::optional<FileIdentity> of (const juce::File& file);
};

// What an output of a catalog was made from, written beside it once the audio
// is in place, so that a re-run can skip it. A sidecar written before the
// render ("pending") marks the output as the renderer's own, so that a task
// killed between the audio and its sidecar is re-rendered on the next run.
struct Sidecar
{
    juce::String version;
    FileIdentity input;
    // The options the row was rendered with.
    juce::StringArray settings;
    FileIdentity output;
    bool pending = true;
    // The renderer's report of the track.
    juce::var track;

    // "mastered.wav.nimbra-render.json" beside "mastered.wav".
    static juce::File fileFor (const juce::File& output);
    // Absent when there is none, or it is not one of ours.
    static std::optional<Sidecar> read (const juce::File& outputFile);
    // Written through a temporary file and renamed into place; an error message, or empty.
    juce::String write (const juce::File& outputFile) const;

    // Whether the output stands as this sidecar says it was made: finished,
    // by this version, from this input, with these settings, and whole.
    bool describes (const juce::File& outputFile, const FileIdentity& inputNow, const juce::StringArray& settingsNow) const;
};

// Removes the hidden temporary files a render of this output leaves behind
// when it is killed outright; returns how many.
int removeStaleTemporaries (const juce::File& output);
