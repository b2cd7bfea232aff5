#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A deliberately hot, mix-like stereo signal to show the limiter on: drum-like
// transients, a bass line and a pad at 120 BPM, scaled well over full scale and
// clipped, so that its true peaks sit above its sample peaks. The same every time.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);
