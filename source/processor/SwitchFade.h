#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// How the output moves to a new lookahead or true-peak state, whose delays are
// of another length: it fades out along a raised cosine of kFadeMs, the
// limiter and delays change while it is silent, the silence lasts until the
// new path's first sample comes out, and that fades in. Crossfading the two
// paths instead would sum two delays of the same music, which cancel where
// they lie in antiphase (5 ms apart at 100 Hz): a short dip is heard as a
// switch, a comb filter as a fault. Runs on the audio's timeline.
class SwitchFade
{
public:
    static constexpr double kFadeMs = 5.0;

    // Sizes the fade. Allocates: call only while not processing.
    void prepare (double sampleRate);
    // The output at full level, no switch under way.
    void reset() noexcept;

    // Asks for the switch: the output fades out from where it stands.
    void request() noexcept;
    // Whether a switch waits for the output to be silent.
    bool pending() const noexcept { return state == State::fadingOut; }
    // Samples still to fade out before the switch can happen (0: now).
    int samplesBeforeSwitch() const noexcept { return static_cast<int> (level); }
    // The switch has happened: silence for silentSamples, then the fade in.
    void switched (int silentSamples) noexcept;
    // The switch turned out not to be needed: fade back in from here.
    void cancel() noexcept;

    // Scales count samples of each channel from offset on; nothing when the
    // output stands at full level.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int offset, int count) noexcept;

private:
    enum class State { steady, fadingOut, silent, fadingIn };

    std::vector<float> weights;  // weights[k]: the level k samples up from silence
    State state = State::steady;
    size_t level = 0;            // samples up from silence; weights.size() - 1 is full level
    size_t silence = 0;
};
