/*
 * Scales audio by a gain that glides to each new target. setTarget() fixes the glide's two ends
 * and rewinds step, and process() walks the weights from step, which carries over between blocks,
 * then holds the final gain. A step equal to weights.size() means no glide is running.
 */
#include "processor/GainRamp.h"

#include "processor/RaisedCosine.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr float kTolerance = std::numeric_limits<float>::epsilon();

    void silenceNonFinite (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

void GainRamp::prepare (double sampleRate)
{
    // From the first step on: the glide's first sample already moves.
    weights = raisedCosineFade (kRampMs, sampleRate);
    weights.erase (weights.begin());
    reset();
}

void GainRamp::reset() noexcept
{
    fresh = true;
    step = weights.size();
}

void GainRamp::setTarget (float gain) noexcept
{
    if (fresh)
    {
        from = to = gain;
        step = weights.size();
        fresh = false;
        return;
    }
    // Repeating the current target, as a call per block may, must not restart the glide.
    if (gain == to)
        return;
    // From wherever the glide stands now.
    from = step < weights.size() ? from + (to - from) * weights[step] : to;
    to = gain;
    step = 0;
}

void GainRamp::applySteady (float* samples, int numSamples) const noexcept
{
    if (to <= kTolerance)
        juce::FloatVectorOperations::clear (samples, numSamples);
    else if (std::abs (to - 1.0f) > kTolerance)
        juce::FloatVectorOperations::multiply (samples, to, numSamples);
}

void GainRamp::process (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const size_t length = weights.size();
    // With 960 weights, step at 900 and a 512-sample block, 60 samples glide and the other 452
    // take the steady gain.
    const int gliding = step < length ? static_cast<int> (std::min (length - step, static_cast<size_t> (numSamples))) : 0;

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        const float* w = weights.data() + step;
        const float span = to - from;
        for (int i = 0; i < gliding; ++i)
            samples[i] *= from + span * w[i];
        applySteady (samples + gliding, numSamples - gliding);
        // Runs after the scaling, so it also catches products that overflowed to infinity.
        silenceNonFinite (samples, numSamples);
    }
    step += static_cast<size_t> (gliding);
}
