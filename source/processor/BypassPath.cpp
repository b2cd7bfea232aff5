/*
 * Keeps a delayed copy of the input and blends it over the processed output as bypass asks. For
 * each stretch, capture() must run before the audio is overwritten and mix() after it with the
 * same count, since both use dry from its first sample. The fade's place is held in position
 * across blocks.
 */
#include "processor/BypassPath.h"

#include "processor/RaisedCosine.h"

void BypassPath::prepare (double sampleRate, int maxBlockSize, int maxLatency)
{
    for (auto& delay : delays)
        delay.init (static_cast<size_t> (std::max (0, maxLatency)));
    dry.setSize (kMaxChannels, std::max (1, maxBlockSize), false, false, true);
    weights = raisedCosineFade (kFadeMs, sampleRate);
    reset();
}

void BypassPath::reset() noexcept
{
    for (auto& delay : delays)
        delay.clear();
    position = 0;
    fresh = true;
}

void BypassPath::setLatency (int samples) noexcept
{
    for (auto& delay : delays)
        delay.set_delay (static_cast<size_t> (std::max (0, samples)));
}

void BypassPath::ensureCapacity (int numSamples)
{
    if (numSamples > dry.getNumSamples())
        dry.setSize (kMaxChannels, numSamples, false, false, true);
}

void BypassPath::capture (const juce::AudioBuffer<float>& buffer, int numChannels, int offset, int count) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        delays[static_cast<size_t> (c)].process (dry.getWritePointer (c), buffer.getReadPointer (c, offset), static_cast<size_t> (count));
}

void BypassPath::mix (juce::AudioBuffer<float>& buffer, int numChannels, int offset, int count, bool bypassed) noexcept
{
    const size_t full = weights.size() - 1;
    if (fresh)
    {
        // The first mix after a reset starts at the end bypassed names, without a fade.
        position = bypassed ? full : 0;
        fresh = false;
    }
    if (position == 0 && ! bypassed)
        return;
    if (position == full && bypassed)
    {
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, offset, dry, c, 0, count);
        return;
    }

    size_t p = position;
    for (int c = 0; c < numChannels; ++c)
    {
        float* out = buffer.getWritePointer (c, offset);
        const float* in = dry.getReadPointer (c);
        // Each channel starts from the same position, so both get identical weights.
        p = position;
        for (int i = 0; i < count; ++i)
        {
            // Clamped at both ends; if bypassed flips mid-fade, the walk turns back from the
            // current weight, so the mix doesn't jump.
            p = bypassed ? std::min (p + 1, full) : (p > 0 ? p - 1 : 0);
            out[i] += (in[i] - out[i]) * weights[p];
        }
    }
    position = p;
}
