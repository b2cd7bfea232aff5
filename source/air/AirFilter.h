#pragma once

#include "air/PartitionedConvolver.h"
#include "dsp/AirDesign.h"
#include "dsp/BlockDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// The Air band as a linear-phase FIR of length L, run on every channel by
// partitioned convolution; its only delay is L / 2. With Air off the band is a
// delay line of L / 2. Both responses are ready from prepare on, so the switch
// acts on the audio's own timeline: a change takes effect at the start of the
// next block, as a crossfade between the two responses' outputs, and a render
// gives the same output however fast it runs.
class AirFilter
{
public:
    // The crossfade between the two responses: kCrossfadeMs long, raised cosine.
    static constexpr double kCrossfadeMs = 10.0;

    // Designs the FIR and builds the delay line and the convolution engine of
    // each channel. Allocates: call only while not processing.
    void prepare (double sampleRate, int maxBlockSize, int numChannels);

    // Forgets the audio seen so far; the next block takes the switch as it
    // stands, without a crossfade. No allocation.
    void reset() noexcept;

    // Audio thread, in place. airOn: the switch for this block. A change starts
    // the crossfade at the block's first sample; switching on from a stopped
    // convolution first lets it take in L - 1 samples, so that its output is the
    // whole convolution, and starts the crossfade after them.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, bool airOn);

    size_t getFirLength() const noexcept { return firLength; }
    size_t getCrossfadeLength() const noexcept { return crossfadeLength; }
    // The weight of the lifted response, 0 to 1, after the crossfade's k-th step.
    float crossfadeWeight (size_t step) const noexcept;

private:
    void adoptSwitch (bool airOn) noexcept;
    // The weight of the lifted response at each of the next count samples; true
    // when it is 0 or 1 throughout, so that one response is taken as it is.
    bool planWeights (size_t count, float& steadyWeight) noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int numChannels, int offset, size_t count);

    double sampleRate = 0.0;
    size_t firLength = 0;
    size_t crossfadeLength = 1;
    size_t pieceLength = 0;
    PartitionedConvolver::Layout layout;

    std::unique_ptr<RealFft> fft;
    std::vector<float> liftSpectra;

    struct Channel
    {
        BlockDelay plain;
        PartitionedConvolver lift;
    };
    std::vector<Channel> channels;
    std::vector<float> lifted, weights;

    // The switch as the audio follows it: where the crossfade stands (0 plain,
    // crossfadeLength lifted), where it heads, whether the convolution runs and
    // how many samples it must still take in before its output counts.
    bool fresh = true;
    bool target = false;
    size_t fade = 0;
    bool convolving = false;
    size_t warmUp = 0;
};
