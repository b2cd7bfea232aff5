#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

// A lossy codec the render is checked through: "aac", "mp3" or "opus", at a bit rate.
struct CodecSpec
{
    juce::String name;
    int bitRateKbps = 0;
};

struct ParsedCodecs
{
    std::vector<CodecSpec> codecs;
    juce::String error;
};

// "aac,mp3:256,opus": names with an optional bit rate; each name once.
ParsedCodecs parseCodecList (const juce::String& text);

// What one codec did to a render: the true peak (BS.1770) of its decoded output.
struct CodecResult
{
    CodecSpec codec;
    // The rate the codec ran at (the render is resampled where the codec needs it).
    int sampleRate = 0;
    double truePeakDbtp = -HUGE_VAL;
};

// Encodes audio as it arrives with FFmpeg's encoder in memory, decodes every
// packet at once and measures the decoded audio's true peak, so that nothing
// of the encoded stream is kept.
class CodecCheck
{
public:
    // Null, with the reason in error, when the codec cannot run here.
    static std::unique_ptr<CodecCheck> create (const CodecSpec& codec, int numChannels, double sampleRate, juce::String& error);
    ~CodecCheck();

    // False once the codec failed; error() says why.
    bool add (const juce::AudioBuffer<float>& block, int numSamples);
    // Flushes the encoder and decoder; the result, or nullopt with error() set.
    std::optional<CodecResult> finish();
    juce::String error() const;

private:
    CodecCheck();
    struct Pipeline;
    std::unique_ptr<Pipeline> pipeline;
};
