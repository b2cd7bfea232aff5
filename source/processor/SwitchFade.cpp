/*
 * Steps one gain index, level, up and down a table of weights, so that a change of direction
 * continues from the gain last applied. A switch runs from steady through fadingOut to level 0,
 * where process holds silence until the caller reports switched; then come the silent samples,
 * fadingIn and steady again. prepare must come first, since the index of full level is taken from
 * the table's size.
 */
#include "processor/SwitchFade.h"

#include "processor/RaisedCosine.h"

void SwitchFade::prepare (double sampleRate)
{
    weights = raisedCosineFade (kFadeMs, sampleRate);
    reset();
}

void SwitchFade::reset() noexcept
{
    state = State::steady;
    level = weights.size() - 1;
    silence = 0;
}

void SwitchFade::request() noexcept
{
    // Level is left alone, so a fade in turns round without a jump; in the silent state the call
    // changes nothing.
    if (state == State::steady || state == State::fadingIn)
        state = State::fadingOut;
}

void SwitchFade::switched (int silentSamples) noexcept
{
    level = 0;
    silence = static_cast<size_t> (std::max (0, silentSamples));
    state = silence > 0 ? State::silent : State::fadingIn;
}

void SwitchFade::cancel() noexcept
{
    if (state == State::fadingOut)
        state = State::fadingIn;
}

void SwitchFade::process (juce::AudioBuffer<float>& buffer, int numChannels, int offset, int count) noexcept
{
    const size_t full = weights.size() - 1;
    int done = 0;
    // A block may span several states: with 100 silent samples left and count 256, 100 are cleared
    // and the fade in starts at the 101st.
    while (done < count && state != State::steady)
    {
        const int left = count - done;
        if (state == State::silent)
        {
            const int n = static_cast<int> (std::min (silence, static_cast<size_t> (left)));
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (c, offset + done), n);
            silence -= static_cast<size_t> (n);
            done += n;
            if (silence == 0)
                state = State::fadingIn;
            continue;
        }

        // Fading: one step of the level per sample, down or up.
        const bool down = state == State::fadingOut;
        const int n = static_cast<int> (std::min (down ? level : full - level, static_cast<size_t> (left)));
        for (int c = 0; c < numChannels; ++c)
        {
            float* samples = buffer.getWritePointer (c, offset + done);
            // Level is the index last applied: from 240 down the first sample takes weights[239],
            // from 0 up it takes weights[1].
            for (int i = 0; i < n; ++i)
                samples[i] *= weights[down ? level - 1 - static_cast<size_t> (i) : level + 1 + static_cast<size_t> (i)];
        }
        level = down ? level - static_cast<size_t> (n) : level + static_cast<size_t> (n);
        done += n;
        if (! down && level == full)
            state = State::steady;
        if (down && level == 0)
        {
            // Silent until the switch: the caller switches before the next sample.
            if (done < count)
                for (int c = 0; c < numChannels; ++c)
                    juce::FloatVectorOperations::clear (buffer.getWritePointer (c, offset + done), count - done);
            return;
        }
    }
}
