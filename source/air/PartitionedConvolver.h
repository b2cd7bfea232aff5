#pragma once

#include "air/RealFft.h"

#include <vector>

// One channel of uniformly partitioned FFT convolution with no delay of its own:
// every call, of any length, returns the convolution of its input up to its last
// sample. The impulse response lives outside, as segment spectra that several
// channels share (see transformImpulseResponse).
class PartitionedConvolver
{
public:
    struct Layout
    {
        size_t partition = 0;     // P: input hop, the smallest power of two >= the block size
        size_t fftSize = 0;       // 2P: at small blocks two short transforms cost less than fewer segments would save
        size_t segmentLength = 0; // impulse-response samples per segment: fftSize - P
        size_t numSegments = 0;
        size_t stride = 0;        // segment length in partitions

        // Longer host blocks are convolved in pieces: bounds the FFT size and its
        // stack scratch where JUCE's own FFT does the work.
        static constexpr size_t kMaxPartition = 4096;

        static Layout forSizes (size_t maxBlockSize, size_t firLength);
        size_t spectrumFloats() const noexcept { return fftSize + 2; }
    };

    // Sizes the buffers and clears the history. Allocates: call only while not processing.
    void prepare (const Layout& layout);
    // Forgets the input seen so far; no allocation.
    void reset() noexcept;

    // Convolves count samples in place with the impulse response whose segment
    // spectra are given; fft must have the layout's fftSize.
    void process (float* samples, size_t count, const float* spectra, const RealFft& fft);

private:
    void accumulateHistory (const float* spectra);
    const float* historySpectrum (size_t partitionsBack) const noexcept;

    Layout layout;
    std::vector<float> input;       // current partition, zero beyond what has arrived
    std::vector<float> work;        // fftSize samples in the time domain
    std::vector<float> spectrum;    // this partition's output spectrum
    std::vector<float> history;     // spectra of past partitions, a ring
    std::vector<float> accumulated; // older partitions times their segments, for the current partition
    std::vector<float> overlap;     // tails of earlier partitions' outputs
    size_t position = 0;
    size_t partitionIndex = 0;
    size_t historySlots = 0;
};

// Splits h into the layout's segments and writes their spectra, one after the
// other, into spectra (numSegments x spectrumFloats); work holds fftSize floats.
void transformImpulseResponse (const float* h, size_t length, const PartitionedConvolver::Layout& layout,
                               const RealFft& fft, float* work, float* spectra);
