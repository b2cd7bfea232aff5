#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The input gain as the audio meets it: a new value glides there from where the
// gain stands along a raised cosine of kRampMs, sample by sample, so that riding
// the gain into the limiter is heard as the change and not as a click. The
// glide runs on the audio's timeline (the same change at the same sample gives
// the same output whatever the block size); the first value after a reset is
// taken at once, so that a host's bounce and a render start alike.
class GainRamp
{
public:
    static constexpr double kRampMs = 20.0;

    // Sizes the glide's weights. Allocates: call only while not processing.
    void prepare (double sampleRate);
    // The next value is taken at once.
    void reset() noexcept;
    // The gain (linear) from this block on.
    void setTarget (float gain) noexcept;
    // Scales the channels in place and silences samples that are not finite. A
    // gain within float precision of unity leaves them untouched once it stands.
    void process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

private:
    void applySteady (float* samples, int numSamples) const noexcept;

    std::vector<float> weights;
    float from = 1.0f, to = 1.0f;
    size_t step = 0;
    bool fresh = true;
};
