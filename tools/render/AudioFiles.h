#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

enum class SampleFormat { Float32, Pcm24, Pcm16 };

// An input file the renderer can take (WAV or AIFF, mono or stereo, 8-384 kHz,
// as long as its header says), or the reason it cannot.
struct InputFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;
};

InputFile openInputFile (const juce::File& file);

// Why the output's type cannot hold the sample format, or empty.
juce::String checkOutputType (const juce::File& target, SampleFormat format);

// 24-bit for AIFF (which holds no float), 32-bit float otherwise.
SampleFormat defaultSampleFormatFor (const juce::File& target);

// Writes into a hidden temporary file beside the target and renames it over
// the target only when everything went well, so that a failed render never
// leaves a partial file where a good one was (or was expected).
class OutputFile
{
public:
    // Null, with the reason in error, when the file cannot be started.
    static std::unique_ptr<OutputFile> create (const juce::File& target, double sampleRate, int numChannels,
                                               SampleFormat format, juce::String& error);

    bool write (const juce::AudioBuffer<float>& block, int numSamples);
    // Finishes the file and moves it into place; an error message, or empty.
    juce::String commit();

private:
    OutputFile (const juce::File& target, SampleFormat format);

    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // Owned by the writer; kept to learn whether the last bytes reached the disk.
    juce::FileOutputStream* stream = nullptr;
    SampleFormat format;
    // 16-bit output gets triangular dither of one step, from a fixed seed so
    // that renders repeat exactly.
    juce::Random ditherNoise { 0x4e6d62 };
    juce::AudioBuffer<float> dithered;
};
