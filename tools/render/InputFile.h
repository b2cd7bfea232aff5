#pragma once

#include "AudioMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// An input file the renderer can take (WAV, AIFF, FLAC, Ogg Vorbis or Opus,
// MP3; mono or stereo, 8-384 kHz), or the reason it cannot. Compressed files
// are decoded once to their end when opened, so that their length is the
// audio they hold rather than what a header estimates.
struct InputFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;
    // Something the render should mention but that does not stop it.
    juce::String warning;
    // Its tags, broadcast chunk and cue points (a file on disk only).
    AudioMetadata metadata;
};

InputFile openInputFile (const juce::File& file);
// The same for a file's bytes in memory; name stands for the file in messages.
InputFile openInputData (juce::MemoryBlock bytes, const juce::String& name);
