/*
 * Boosts a band around 12 kHz with a linear-phase FIR, and crossfades between that and an equally
 * delayed dry path when the switch changes. prepare designs the impulse response, stores its
 * segment spectra once for all channels and sizes the buffers; process then adopts the switch once
 * per block and cuts the block into pieces that fit those buffers. One weight plan per piece is
 * shared by the channels, so they fade in step. The delay line runs even while only the lifted
 * signal is heard, which keeps it ready for switching off.
 */
#include "air/AirFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
    // The bell run forwards and backwards has magnitude |H|^2 and a pure delay's
    // phase; the square root of its magnitude gives the linear-phase FIR.
    std::vector<float> designLift (size_t length, double sampleRate)
    {
        std::vector<float> b (length);
        air::designSquaredResponse (b.data(), length, air::airSettingsFor (true), sampleRate);

        // length must be a power of two, as firLengthFor gives, since the FFT order is its log2.
        juce::dsp::FFT fft (juce::roundToInt (std::log2 (static_cast<double> (length))));
        std::vector<juce::dsp::Complex<float>> time (length), spectrum (length);
        for (size_t i = 0; i < length; ++i)
            time[i] = { b[i], 0.0f };
        fft.perform (time.data(), spectrum.data(), false);
        for (auto& bin : spectrum)
        {
            // Dividing by the root of the magnitude keeps the phase: a bin of magnitude 4 is
            // divided by 2 and ends at 2. A zero bin stays zero instead of giving 0 / 0.
            const float magnitude = std::abs (bin);
            bin = magnitude > 0.0f ? bin / std::sqrt (magnitude) : juce::dsp::Complex<float> {};
        }
        fft.perform (spectrum.data(), time.data(), true);

        for (size_t i = 0; i < length; ++i)
            b[i] = time[i].real();
        return b;
    }
}

void AirFilter::prepare (double newSampleRate, int maxBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    firLength = air::firLengthFor (sampleRate);
    pieceLength = static_cast<size_t> (std::max (1, maxBlockSize));
    layout = PartitionedConvolver::Layout::forSizes (pieceLength, firLength);
    // At 48 kHz this is 10 * 0.001 * 48000 = 480 steps; the minimum of 1 keeps crossfadeWeight
    // from dividing by zero.
    crossfadeLength = std::max<size_t> (1, static_cast<size_t> (std::lround (kCrossfadeMs * 0.001 * sampleRate)));

    fft = std::make_unique<RealFft> (layout.fftSize);
    const auto h = designLift (firLength, sampleRate);
    liftSpectra.assign (layout.numSegments * layout.spectrumFloats(), 0.0f);
    std::vector<float> work (layout.fftSize);
    transformImpulseResponse (h.data(), firLength, layout, *fft, work.data(), liftSpectra.data());

    channels.resize (static_cast<size_t> (std::max (0, numChannels)));
    for (auto& channel : channels)
    {
        // Room for a whole piece beyond the delay, so that a piece passes in one go.
        channel.plain.init (firLength / 2 + pieceLength);
        // init comes first because set_delay clamps to the maximum that init sets.
        channel.plain.set_delay (firLength / 2);
        channel.lift.prepare (layout);
    }
    lifted.assign (pieceLength, 0.0f);
    weights.assign (pieceLength, 0.0f);
    reset();
}

void AirFilter::reset() noexcept
{
    for (auto& channel : channels)
    {
        channel.plain.clear();
        channel.lift.reset();
    }
    fresh = true;
    target = false;
    fade = 0;
    convolving = false;
    warmUp = 0;
}

float AirFilter::crossfadeWeight (size_t step) const noexcept
{
    const double progress = static_cast<double> (step) / static_cast<double> (crossfadeLength);
    return static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * progress));
}

void AirFilter::adoptSwitch (bool airOn) noexcept
{
    if (fresh)
    {
        // Nothing heard yet: the switch as it stands, at once.
        fresh = false;
        target = airOn;
        fade = airOn ? crossfadeLength : 0;
        convolving = airOn;
        warmUp = 0;
        return;
    }
    if (airOn == target)
        return;

    target = airOn;
    // Only a stopped convolution needs clearing and a warm-up. One still fading out holds current
    // history, so the fade just turns round from where it stands.
    if (airOn && ! convolving)
    {
        for (auto& channel : channels)
            channel.lift.reset();
        convolving = true;
        // With L = 512 the first 511 samples weigh 0; the 512th is the first whose output covers
        // all 512 taps, and it takes fade step 1.
        warmUp = firLength - 1;
    }
    else if (! airOn && warmUp > 0)
    {
        // Switched off again before the lift was heard.
        convolving = false;
        warmUp = 0;
    }
}

// Advances warmUp and fade as it goes, so it must run once per piece, not once per channel. A
// stopped convolution implies fade 0, so stale lifted samples are not chosen.
bool AirFilter::planWeights (size_t count, float& steadyWeight) noexcept
{
    const bool settled = warmUp == 0 && fade == (target ? crossfadeLength : 0);
    if (! convolving || settled)
    {
        steadyWeight = fade == 0 ? 0.0f : 1.0f;
        return true;
    }

    for (size_t s = 0; s < count; ++s)
    {
        if (warmUp > 0)
            --warmUp;
        else if (target && fade < crossfadeLength)
            ++fade;
        else if (! target && fade > 0)
            --fade;
        weights[s] = crossfadeWeight (fade);
    }
    return false;
}

void AirFilter::processPiece (juce::AudioBuffer<float>& buffer, int numChannels, int offset, size_t count)
{
    float steadyWeight = 0.0f;
    const bool steady = planWeights (count, steadyWeight);
    const bool lift = convolving;

    const auto active = std::min (static_cast<size_t> (std::max (0, numChannels)), channels.size());
    for (size_t c = 0; c < active; ++c)
    {
        float* samples = buffer.getWritePointer (static_cast<int> (c)) + offset;
        if (lift)
        {
            // The copy is taken before the delay line overwrites samples in place.
            std::copy (samples, samples + count, lifted.begin());
            channels[c].lift.process (lifted.data(), count, liftSpectra.data(), *fft);
        }
        channels[c].plain.process (samples, samples, count);

        if (steady)
        {
            if (steadyWeight > 0.0f)
                std::copy (lifted.begin(), lifted.begin() + static_cast<std::ptrdiff_t> (count), samples);
        }
        else
        {
            for (size_t s = 0; s < count; ++s)
                samples[s] += weights[s] * (lifted[s] - samples[s]);
        }
    }

    // Faded out: the convolution stops until the switch comes on again.
    if (! target && fade == 0)
        convolving = false;
}

void AirFilter::process (juce::AudioBuffer<float>& buffer, int numChannels, bool airOn)
{
    // Also covers a call before prepare, when pieceLength is 0 and the loop below would not
    // advance.
    if (channels.empty())
        return;

    adoptSwitch (airOn);
    const auto total = static_cast<size_t> (buffer.getNumSamples());
    for (size_t offset = 0; offset < total; offset += pieceLength)
        processPiece (buffer, numChannels, static_cast<int> (offset), std::min (pieceLength, total - offset));
}
