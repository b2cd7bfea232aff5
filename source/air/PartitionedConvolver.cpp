/*
 * Convolves a stream with a long impulse response in the frequency domain, without adding delay.
 * process transforms the current partition as far as it has arrived and adds the first segment's
 * product to a sum already prepared for the later segments; once the partition is full it saves
 * the output's tail and prepares the next sum. Layout::forSizes comes first, then prepare and
 * transformImpulseResponse with that same layout, then process.
 */
#include "air/PartitionedConvolver.h"

#include <algorithm>

namespace
{
    size_t nextPowerOfTwo (size_t n)
    {
        size_t p = 1;
        while (p < n)
            p *= 2;
        return p;
    }

    // y += a * b over the complex bins of two spectra (real parts, then imaginary ones).
    void multiplyAdd (float* __restrict y, const float* __restrict a, const float* __restrict b, size_t floats)
    {
        const size_t bins = floats / 2;
        float* __restrict yi = y + bins;
        const float* __restrict ai = a + bins;
        const float* __restrict bi = b + bins;
        for (size_t i = 0; i < bins; ++i)
        {
            const float re = a[i] * b[i] - ai[i] * bi[i];
            const float im = a[i] * bi[i] + ai[i] * b[i];
            y[i] += re;
            yi[i] += im;
        }
    }
}

// A partition and a segment together fill the FFT, so their linear convolution, 2P - 1 samples,
// doesn't wrap around. A block size of 480 and a length of 4001 give P = 512, an FFT of 1024 and 8
// segments.
PartitionedConvolver::Layout PartitionedConvolver::Layout::forSizes (size_t maxBlockSize, size_t firLength)
{
    Layout l;
    l.partition = std::min (nextPowerOfTwo (std::max<size_t> (maxBlockSize, 1)), kMaxPartition);
    l.fftSize = 2 * l.partition;
    l.segmentLength = l.fftSize - l.partition;
    l.numSegments = (firLength + l.segmentLength - 1) / l.segmentLength;
    l.stride = l.segmentLength / l.partition;
    return l;
}

void PartitionedConvolver::prepare (const Layout& newLayout)
{
    layout = newLayout;
    const size_t bins = layout.spectrumFloats();
    // The last segment reaches (numSegments - 1) * stride partitions back, and the current
    // partition needs a slot too.
    historySlots = (layout.numSegments - 1) * layout.stride + 1;

    input.assign (layout.partition, 0.0f);
    work.assign (layout.fftSize, 0.0f);
    spectrum.assign (bins, 0.0f);
    history.assign (historySlots * bins, 0.0f);
    accumulated.assign (bins, 0.0f);
    overlap.assign (layout.fftSize, 0.0f);
    reset();
}

// work and spectrum are left alone, since process overwrites them before reading.
void PartitionedConvolver::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (accumulated.begin(), accumulated.end(), 0.0f);
    std::fill (overlap.begin(), overlap.end(), 0.0f);
    position = 0;
    partitionIndex = 0;
}

const float* PartitionedConvolver::historySpectrum (size_t partitionsBack) const noexcept
{
    // partitionsBack = 1 is the most recently completed partition.
    const size_t slot = (partitionIndex + historySlots - partitionsBack) % historySlots;
    return history.data() + slot * layout.spectrumFloats();
}

// Runs once per partition, after partitionIndex has moved on. Segment 0 is left to process,
// because the partition it meets is still filling.
void PartitionedConvolver::accumulateHistory (const float* spectra)
{
    // Segment k meets the partition k * stride back: together they land on the current partition.
    const size_t bins = layout.spectrumFloats();
    std::fill (accumulated.begin(), accumulated.end(), 0.0f);
    for (size_t k = 1; k < layout.numSegments; ++k)
        multiplyAdd (accumulated.data(), historySpectrum (k * layout.stride), spectra + k * bins, bins);
}

void PartitionedConvolver::process (float* samples, size_t count, const float* spectra, const RealFft& fft)
{
    const size_t P = layout.partition;
    const size_t N = layout.fftSize;
    const size_t bins = layout.spectrumFloats();

    while (count > 0)
    {
        // A pass stops at the partition boundary: with P = 512, three calls of 200 samples run
        // passes of 200, 200, then 112 and 88.
        const size_t n = std::min (count, P - position);
        std::copy (samples, samples + n, input.begin() + static_cast<std::ptrdiff_t> (position));

        // The partition so far, zero-padded: its spectrum times the first segment,
        // plus the older partitions' share, is this partition's output.
        std::copy (input.begin(), input.end(), work.begin());
        std::fill (work.begin() + static_cast<std::ptrdiff_t> (P), work.end(), 0.0f);
        // Rewritten at every pass; the last one leaves the full partition's spectrum as history.
        float* slot = history.data() + (partitionIndex % historySlots) * bins;
        fft.forward (work.data(), slot);

        std::copy (accumulated.begin(), accumulated.end(), spectrum.begin());
        multiplyAdd (spectrum.data(), slot, spectra, bins);
        fft.inverse (spectrum.data(), work.data());

        // Input still to come affects only later samples, so the zeros standing in for it don't
        // disturb these.
        for (size_t i = 0; i < n; ++i)
            samples[i] = work[position + i] + overlap[position + i];

        position += n;
        samples += n;
        count -= n;

        if (position == P)
        {
            // The whole partition's output is known: carry its tail into the next ones.
            for (size_t t = 0; t + P < N; ++t)
                overlap[t] = overlap[t + P] + work[t + P];
            std::fill (overlap.begin() + static_cast<std::ptrdiff_t> (N - P), overlap.end(), 0.0f);

            // The next pass transforms the whole buffer, so samples left here would count as input
            // that had already arrived.
            std::fill (input.begin(), input.end(), 0.0f);
            position = 0;
            ++partitionIndex;
            accumulateHistory (spectra);
        }
    }
}

void transformImpulseResponse (const float* h, size_t length, const PartitionedConvolver::Layout& layout,
                               const RealFft& fft, float* work, float* spectra)
{
    const size_t S = layout.segmentLength;
    const size_t bins = layout.spectrumFloats();
    for (size_t k = 0; k < layout.numSegments; ++k)
    {
        std::fill (work, work + layout.fftSize, 0.0f);
        const size_t start = k * S;
        // The last segment may be short: 4001 samples in segments of 512 leave 417 for it. length
        // must be the one the layout was made for, as the difference is unsigned.
        const size_t n = std::min (S, length - start);
        std::copy (h + start, h + start + n, work);
        fft.forward (work, spectra + k * bins);
    }
}
