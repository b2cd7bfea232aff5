#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <vector>

// Loudness and peaks of a whole programme (ITU-R BS.1770 / EBU R 128 by libebur128).
struct LoudnessFigures
{
    double integratedLufs = -HUGE_VAL;
    double rangeLu = 0.0;
    double shortTermMaxLufs = -HUGE_VAL;
    double samplePeakDbfs = -HUGE_VAL;
    double truePeakDbtp = -HUGE_VAL;
};

class LoudnessAnalyser
{
public:
    LoudnessAnalyser (int numChannels, double sampleRate);
    ~LoudnessAnalyser();
    LoudnessAnalyser (const LoudnessAnalyser&) = delete;
    LoudnessAnalyser& operator= (const LoudnessAnalyser&) = delete;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    LoudnessFigures figures() const;
    // Several programmes measured as one, as an album is: loudness gated over
    // all of them together, the largest peaks.
    static LoudnessFigures combined (const std::vector<const LoudnessAnalyser*>& parts);

private:
    void addFrames (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    ebur128_state* state = nullptr;
    int channels;
    // The short-term loudness is read every 100 ms of audio, its maximum kept.
    int samplesPerStep;
    int samplesUntilStep;
    double shortTermMax = -HUGE_VAL;
    std::vector<float> interleaved;
};
