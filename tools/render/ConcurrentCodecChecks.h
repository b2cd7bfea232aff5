#pragma once

#include "CodecCheck.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Several codec checks of one render at once, each on a thread of its own:
// the codecs are independent, and encoding costs far more than rendering.
// The render is handed on in chunks, so that the threads meet seldom; a check
// sees the same samples in the same order as if it were fed directly.
class ConcurrentCodecChecks
{
public:
    ConcurrentCodecChecks (std::vector<std::unique_ptr<CodecCheck>> checks, int numChannels);
    ~ConcurrentCodecChecks();
    ConcurrentCodecChecks (const ConcurrentCodecChecks&) = delete;
    ConcurrentCodecChecks& operator= (const ConcurrentCodecChecks&) = delete;

    void add (const juce::AudioBuffer<float>& block, int numSamples);

    struct Outcome
    {
        std::vector<CodecResult> results;
        // The first check's error that failed, if any.
        juce::String error;
    };
    // Flushes every check and waits for them.
    Outcome finish();

private:
    struct Chunk
    {
        juce::AudioBuffer<float> audio;
        int numSamples = 0;
    };
    struct Worker;

    void handOn();

    static constexpr int kChunkFrames = 16384;
    static constexpr size_t kMaxQueuedChunks = 4;

    std::vector<std::unique_ptr<Worker>> workers;
    std::shared_ptr<Chunk> filling;
    int channels;
};
