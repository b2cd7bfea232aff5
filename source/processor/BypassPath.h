#pragma once

#include "dsp/BlockDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The host's bypass: the input delayed by the reported latency, so that a
// bypassed insert stays in time with the tracks beside it, reached and left
// by a raised-cosine crossfade of kFadeMs. The limiter keeps running while
// bypassed, so that its way back in is a crossfade too.
class BypassPath
{
public:
    static constexpr double kFadeMs = 10.0;
    static constexpr int kMaxChannels = 2;

    // Allocates: call only while not processing.
    void prepare (double sampleRate, int maxBlockSize, int maxLatency);
    // Forgets the input; the next block takes the bypass as it stands.
    void reset() noexcept;
    void setLatency (int samples) noexcept;
    // Only for a block longer than the prepared size.
    void ensureCapacity (int numSamples);

    // Before the block is processed: keeps its input, delayed.
    void capture (const juce::AudioBuffer<float>& buffer, int numChannels, int offset, int count) noexcept;
    // After: moves the output toward the delayed input as far as bypassed asks.
    void mix (juce::AudioBuffer<float>& buffer, int numChannels, int offset, int count, bool bypassed) noexcept;

private:
    std::array<BlockDelay, kMaxChannels> delays;
    juce::AudioBuffer<float> dry;
    std::vector<float> weights; // weights[k]: the dry share k samples into the fade
    size_t position = 0;        // 0: processed only; weights.size() - 1: bypassed
    bool fresh = true;
};
