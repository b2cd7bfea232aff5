#pragma once

#include "AudioMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

enum class SampleFormat { Float32, Pcm24, Pcm16 };

// Why the output's type cannot hold the sample format, or empty.
juce::String checkOutputType (const juce::File& target, SampleFormat format);

// 24-bit for AIFF and FLAC (which hold no float), 32-bit float for WAV.
SampleFormat defaultSampleFormatFor (const juce::File& target);

// Writes into a hidden temporary file beside the target and renames it over
// the target only when everything went well, so that a failed render never
// leaves a partial file where a good one was (or was expected). The file's type
// follows the target's extension: .wav, .aif/.aiff or .flac.
class OutputFile
{
public:
    // Null, with the reason in error, when the file cannot be started. The
    // metadata, if given, goes into the file as far as its type holds it.
    static std::unique_ptr<OutputFile> create (const juce::File& target, double sampleRate, int numChannels,
                                               SampleFormat format, juce::String& error, const AudioMetadata* metadata = nullptr);
    ~OutputFile();

    // Writes the block, and leaves in it what the file holds (integer output
    // is rounded and, at 16 bits, dithered), so that what is measured after is
    // the file's own audio.
    bool write (juce::AudioBuffer<float>& block, int numSamples);
    // Finishes the file and moves it into place; an error message, or empty.
    juce::String commit();
    // The two halves of commit, for several files that go into place together:
    // closes the file and checks that all of it reached the disk (once: again
    // it gives the same answer), then renames it over the target.
    juce::String finish();
    juce::String replaceTarget();
    // The finished file before it replaces the target, to be read back.
    juce::File finishedFile() const { return temporary.getFile(); }

    // The names of the metadata fields the file's type cannot hold.
    const std::vector<std::string>& metadataLeftOut() const { return leftOut; }

private:
    OutputFile (const juce::File& target, SampleFormat format);
    bool counted (juce::int64 written, int asked);
    juce::String closeAndCheck();

    juce::TemporaryFile temporary;
    struct SoundFile;
    std::unique_ptr<SoundFile> file;
    SampleFormat format;
    juce::int64 framesWritten = 0;
    std::optional<juce::String> finishError;
    // Every Vorbis comment goes into a FLAC once libsndfile has closed it.
    AudioMetadata flacComments;
    std::vector<std::string> leftOut;
    // 16-bit output gets triangular dither of one step, from a fixed seed so
    // that renders repeat exactly.
    juce::Random ditherNoise { 0x4e6d62 };
    std::vector<float> interleaved;
    std::vector<int> quantised;
};
