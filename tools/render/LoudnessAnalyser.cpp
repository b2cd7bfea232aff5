/*
 * Feeds audio blocks to a libebur128 state and reads loudness and peak figures from it. add cuts
 * blocks of any length at 100 ms boundaries and has addFrames interleave each piece for the
 * library. The short-term maximum has to be gathered on the way, since the library reports only
 * the current window, whereas figures and combined read the rest on demand.
 */
#include "LoudnessAnalyser.h"

#include <cmath>
#include <stdexcept>

// At 44100 Hz a step is 4410 samples. The floor of 1 matters because a step of zero would keep the
// loop in add from ever advancing.
LoudnessAnalyser::LoudnessAnalyser (int numChannels, double sampleRate)
    : channels (numChannels),
      samplesPerStep (std::max (1, static_cast<int> (std::lround (sampleRate / 10.0)))),
      samplesUntilStep (samplesPerStep)
{
    state = ebur128_init (static_cast<unsigned> (numChannels), static_cast<unsigned long> (std::lround (sampleRate)),
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        throw std::runtime_error ("the loudness meter does not support this sample rate or channel count");
}

LoudnessAnalyser::~LoudnessAnalyser()
{
    ebur128_destroy (&state);
}

void LoudnessAnalyser::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        // A piece ends at the block's end or at the next step, whichever comes first. With
        // 4800-sample steps and 512-sample blocks, the tenth block is split into 192 and 320
        // samples.
        const int n = std::min (numSamples - done, samplesUntilStep);
        addFrames (buffer, done, n);
        done += n;
        samplesUntilStep -= n;
        if (samplesUntilStep == 0)
        {
            samplesUntilStep = samplesPerStep;
            if (double shortTerm = 0.0; ebur128_loudness_shortterm (state, &shortTerm) == EBUR128_SUCCESS)
                shortTermMax = std::max (shortTermMax, shortTerm);
        }
    }
}

void LoudnessAnalyser::addFrames (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    interleaved.resize (static_cast<size_t> (numSamples * channels));
    for (int c = 0; c < channels; ++c)
    {
        const float* source = buffer.getReadPointer (c, start);
        for (int s = 0; s < numSamples; ++s)
            interleaved[static_cast<size_t> (s * channels + c)] = source[s];
    }
    ebur128_add_frames_float (state, interleaved.data(), static_cast<size_t> (numSamples));
}

LoudnessFigures LoudnessAnalyser::figures() const
{
    LoudnessFigures result;
    ebur128_loudness_global (state, &result.integratedLufs);
    if (ebur128_loudness_range (state, &result.rangeLu) != EBUR128_SUCCESS)
        result.rangeLu = 0.0;
    result.shortTermMaxLufs = shortTermMax;

    double samplePeak = 0.0, truePeak = 0.0;
    for (unsigned c = 0; c < static_cast<unsigned> (channels); ++c)
    {
        double peak = 0.0;
        if (ebur128_sample_peak (state, c, &peak) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, peak);
        if (ebur128_true_peak (state, c, &peak) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, peak);
    }
    // Peaks are linear here, so 1.0 becomes 0 dB and 0.5 about -6.02 dB. Silence gets minus
    // infinity without taking the logarithm of zero.
    result.samplePeakDbfs = samplePeak > 0.0 ? 20.0 * std::log10 (samplePeak) : -HUGE_VAL;
    result.truePeakDbtp = truePeak > 0.0 ? 20.0 * std::log10 (truePeak) : -HUGE_VAL;
    return result;
}

LoudnessFigures LoudnessAnalyser::combined (const std::vector<const LoudnessAnalyser*>& parts)
{
    LoudnessFigures result;
    std::vector<ebur128_state*> states;
    for (const auto* part : parts)
    {
        // The states are only borrowed, so each part must stay alive during the call.
        states.push_back (part->state);
        const auto figures = part->figures();
        result.shortTermMaxLufs = std::max (result.shortTermMaxLufs, figures.shortTermMaxLufs);
        result.samplePeakDbfs = std::max (result.samplePeakDbfs, figures.samplePeakDbfs);
        result.truePeakDbtp = std::max (result.truePeakDbtp, figures.truePeakDbtp);
    }
    // Gating spans the blocks of all states together, so averaging the parts' own integrated
    // figures would give a different result.
    ebur128_loudness_global_multiple (states.data(), states.size(), &result.integratedLufs);
    if (ebur128_loudness_range_multiple (states.data(), states.size(), &result.rangeLu) != EBUR128_SUCCESS)
        result.rangeLu = 0.0;
    return result;
}
