#include "FuzzSupport.h"

#include "InputFile.h"

// Any bytes as an input file of nimbra-render, read from memory through the
// renderer's own reader: a file is either refused with a reason or taken with
// a length, rate and channel count the renderer supports, and then reads to
// its end.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = openInputData (juce::MemoryBlock (data, size), "\"fuzzed input\"");
    fuzzing::require ((input.reader == nullptr) == input.error.isNotEmpty(), "a file is refused with a reason or taken");
    if (input.reader == nullptr)
        return 0;

    auto& reader = *input.reader;
    fuzzing::require (reader.sampleRate >= 8000.0 && reader.sampleRate <= 384000.0, "a supported rate");
    fuzzing::require (reader.numChannels == 1 || reader.numChannels == 2, "mono or stereo");
    fuzzing::require (reader.lengthInSamples > 0, "some audio");

    // The header's length of an uncompressed file is checked against its size;
    // reading more than a fuzzed file can hold would only take time.
    constexpr juce::int64 kMostRead = 1 << 18;
    const auto length = std::min (reader.lengthInSamples, kMostRead);
    juce::AudioBuffer<float> block (2, 4096);
    for (juce::int64 at = 0; at < length; at += block.getNumSamples())
    {
        const auto n = static_cast<int> (std::min<juce::int64> (block.getNumSamples(), length - at));
        fuzzing::require (reader.read (&block, 0, n, at, true, true), "a taken file reads to its end");
    }
    return 0;
}
