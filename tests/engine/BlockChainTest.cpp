#include "AudioMeasures.h"
#include "ProcessorHarness.h"
#include "dsp/TruePeakGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
    std::vector<std::vector<float>> stereoNoise (size_t n, float amplitude)
    {
        // Different seeds keep the two channels from being copies of each other.
        return { signals::whiteNoise (n, amplitude, 1), signals::whiteNoise (n, amplitude, 2) };
    }
}

TEST (BlockChain, DefaultCeilingIsTheExpectedThreshold)
{
    // 0.9885531 is the linear gain of -0.1 dB.
    EXPECT_NEAR (kDefaultThreshold, 0.9885531f, 1e-7f);
}

TEST (BlockChain, NoOutputSampleExceedsTheCeilingForHotNoise)
{
    struct Row { double rate; std::vector<int> blocks; bool truePeak; };
    const Row rows[] = {
        { 44100.0, { 512 }, false }, { 48000.0, { 1 }, false }, { 48000.0, { 64 }, false }, { 48000.0, { 512 }, false },
        { 48000.0, { 4096 }, false }, { 96000.0, { 512 }, false }, { 96000.0, { 4096 }, false },
        { 48000.0, { 17, 512, 1, 300, 2000, 64 }, false },
        { 44100.0, { 64 }, true }, { 48000.0, { 512 }, true }, { 96000.0, { 4096 }, true },
        { 48000.0, { 17, 512, 1, 300, 2000, 64 }, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.rate) + " Hz, first block " + juce::String (row.blocks[0])
                      + ", true peak " + juce::String (static_cast<int> (row.truePeak)));
        ProcessorHarness h;
        h.set (Parameters::truePeakID, row.truePeak ? 1.0f : 0.0f);
        // Each row is prepared for 512 samples, so the blocks of 2000 and 4096 are larger than
        // announced.
        h.prepare (row.rate, 512);
        h.set (Parameters::gainID, 20.0f);

        const auto out = h.process (stereoNoise (static_cast<size_t> (row.rate * 0.4), 1.0f), row.blocks);
        const auto delay = static_cast<size_t> (h.processor->getLatencySamples());
        // True-peak mode also holds the peaks between samples, so its sample peaks sit lower.
        const float floor = (row.truePeak ? 0.7f : 0.9f) * kDefaultThreshold;
        for (const auto& channel : out)
        {
            // The upper bound alone would also hold for silence; the lower one shows that the
            // limiter brings the noise, raised tenfold by 20 dB, down to near the ceiling and no
            // further.
            EXPECT_LE (signals::peakFrom (channel, delay), kDefaultThreshold);
            EXPECT_GT (signals::peakFrom (channel, delay), floor);
        }
    }
}

TEST (BlockChain, QuarterRateSineIsLimitedOnlyWhenItsSamplesExceedTheCeiling)
{
    ProcessorHarness h;
    h.set (Parameters::truePeakID, 0.0f);
    h.set (Parameters::airID, 0.0f);
    h.prepare (48000.0, 512);
    const auto delay = static_cast<size_t> (h.processor->getLatencySamples());

    // Crest 1.2, samples at 0.849: below the ceiling, so the audio passes untouched
    // (up to the Air step's FFT rounding).
    const auto quiet = signals::quarterRateSine (9600, 1.2f);
    const auto out = h.process ({ quiet, quiet }, { 512 });
    for (size_t i = delay; i < quiet.size(); ++i)
        ASSERT_NEAR (out[0][i], quiet[i - delay], 1e-6f) << i;

    // Crest 2.0, samples at 1.414: limited to the ceiling.
    const auto loud = signals::quarterRateSine (9600, 2.0f);
    // The limiter's delay still holds the end of the quiet sine, so the first latency's worth of
    // output is skipped. The lower bound waits twice as long, until the gain has settled on the
    // loud sine.
    const auto limited = h.process ({ loud, loud }, { 512 });
    EXPECT_LE (signals::peakFrom (limited[0], delay), kDefaultThreshold);
    EXPECT_GT (signals::peakFrom (limited[0], 2 * delay), 0.95f * kDefaultThreshold);
}

TEST (BlockChain, TruePeakModeLimitsTheCrestsBetweenSamples)
{
    // The same quiet sine, whose crests lie between samples above the ceiling:
    // only an upsampled sidechain sees them, and then the samples end well below it.
    ProcessorHarness h;
    h.set (Parameters::airID, 0.0f);
    h.prepare (48000.0, 512);
    const auto delay = static_cast<size_t> (h.processor->getLatencySamples());

    const auto quiet = signals::quarterRateSine (9600, 1.2f);
    const auto out = h.process ({ quiet, quiet }, { 512 });
    // With the crests held at 0.9886 the samples, 45 degrees away from them, sit at 0.9886 / 1.414
    // = 0.699, the middle of the range allowed below.
    const float samplePeak = signals::peakFrom (out[0], 2 * delay);
    EXPECT_LT (samplePeak, 0.75f);
    EXPECT_GT (samplePeak, 0.65f);
}

TEST (BlockChain, MonoUsesChannelZerosOwnCurve)
{
    // With a silent right channel the stereo link is the left curve alone.
    ProcessorHarness mono (1), stereo (2);
    for (auto* h : { &mono, &stereo })
    {
        h->prepare (48000.0, 256);
        h->set (Parameters::gainID, 12.0f);
    }

    const auto left = signals::whiteNoise (24000, 1.0f, 9);
    const auto monoOut = mono.process ({ left }, { 256 });
    const auto stereoOut = stereo.process ({ left, std::vector<float> (left.size(), 0.0f) }, { 256 });
    // The comparison is exact, sample by sample, so mono and stereo must go through the same
    // arithmetic for the left channel.
    EXPECT_EQ (monoOut[0], stereoOut[0]);
    EXPECT_LE (signals::peakFrom (monoOut[0], static_cast<size_t> (mono.processor->getLatencySamples())), kDefaultThreshold);
}

// A lookahead or true-peak change fades the output out, switches while it is
// silent, and fades the new path in once its first sample comes out; the new
// latency is reported at once. Other changes leave the output as it was.
TEST (BlockChain, OnlyLookaheadAndTruePeakChangesSwitchThroughSilenceAndReportLatency)
{
    struct Row { const juce::String* id; float value; bool switches; int latencyAfter; };
    const Row rows[] = {
        { &Parameters::lookaheadID, 10.0f, true, 861 },
        { &Parameters::truePeakID, 0.0f, true, 496 },
        { &Parameters::attackID, 20.0f, false, 621 },
        { &Parameters::releaseID, 20.0f, false, 621 },
        { &Parameters::ceilingID, 0.0f, false, 621 },
        { &Parameters::modeID, 3.0f, false, 621 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id->toStdString());
        ProcessorHarness h;
        h.set (Parameters::airID, 0.0f);
        h.prepare (48000.0, 256);
        const std::vector<float> dc (4096, 0.5f);
        h.process ({ dc, dc }, { 256 });

        h.set (*row.id, row.value);
        EXPECT_EQ (h.processor->getLatencySamples(), row.latencyAfter);
        const auto out = h.process ({ dc, dc }, { 256 });
        if (! row.switches)
        {
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_EQ (out[0][i], 0.5f) << i;
            continue;
        }
        // Down to silence and back, never a step: a raised cosine of 5 ms moves
        // 0.5 by at most 0.5 * pi / 480 a sample.
        const auto silent = std::count (out[0].begin(), out[0].end(), 0.0f);
        EXPECT_GT (silent, 0);
        for (size_t i = 1; i < out[0].size(); ++i)
            ASSERT_LE (std::fabs (out[0][i] - out[0][i - 1]), 0.5f * 3.1416f / 480.0f) << i;
        for (size_t i = out[0].size() - 256; i < out[0].size(); ++i)
            ASSERT_EQ (out[0][i], 0.5f) << i;
    }
}

TEST (BlockChain, InputGainScalesBeforeLimitingAndIsBitExactAtZero)
{
    ProcessorHarness h;
    h.set (Parameters::airID, 0.0f);
    h.prepare (48000.0, 512);
    h.set (Parameters::ceilingID, 0.0f);
    const size_t delay = static_cast<size_t> (h.processor->getLatencySamples()) - 256;

    // At 0 dB with Air off the chain is exactly two delays: the Air step's and
    // the limiter's alignment.
    const auto quiet = signals::whiteNoise (4800, 0.5f, 4);
    const auto unity = h.process ({ quiet, quiet }, { 512 });
    for (size_t i = delay + 256; i < quiet.size(); ++i)
        ASSERT_EQ (unity[1][i], quiet[i - delay - 256]) << i;

    // A change glides there over 20 ms (960 samples), then stands.
    h.set (Parameters::gainID, 24.0f);
    const auto soft = signals::whiteNoise (4800, 0.01f, 5);
    const auto boosted = h.process ({ soft, soft }, { 512 });
    for (size_t i = delay + 256 + 960; i < soft.size(); ++i)
        ASSERT_NEAR (boosted[0][i], soft[i - delay - 256] * 15.8489f, 1e-5f) << i;
}

// Values a host sets before the stream's first block take effect at once, even
// after an empty call (a VST3 host's parameter flush), as in a render.
TEST (BlockChain, ValuesBeforeTheFirstBlockTakeEffectAtOnce)
{
    const auto tone = signals::sine (4800, 1000.0, 48000.0, 0.1);
    std::vector<std::vector<float>> outs;
    for (bool emptyCallFirst : { false, true })
    {
        ProcessorHarness h;
        h.prepare (48000.0, 512);
        if (emptyCallFirst)
        {
            juce::AudioBuffer<float> empty (2, 0);
            juce::MidiBuffer midi;
            h.processor->processBlock (empty, midi);
        }
        h.set (Parameters::gainID, 6.0f);
        h.set (Parameters::lookaheadID, 10.0f);
        outs.push_back (h.process ({ tone, tone }, { 512 })[0]);
    }
    EXPECT_EQ (outs[0], outs[1]);
    // No glide, no switch: the tone comes out 6 dB up from its first crests on,
    // a 10 ms lookahead's latency late.
    const size_t latency = 861;
    EXPECT_NEAR (signals::peakFrom (std::vector<float> (outs[1].begin(), outs[1].begin() + latency + 48), latency), 0.1995f, 0.002f);
}

// A lower ceiling enters where the sidechain is read: samples that entered
// before the change leave under the old one, and those that enter a lookahead
// after it under the new one (true peak on: by the 16-times reading).
TEST (BlockChain, LowerCeilingHoldsForWhatEntersAfterIt)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.set (Parameters::gainID, 12.0f);
    h.process (stereoNoise (9600, 1.0f), { 512 });

    h.set (Parameters::ceilingID, -6.0f);
    const auto out = h.process (stereoNoise (9600, 1.0f), { 512 });
    const auto latency = static_cast<size_t> (h.processor->getLatencySamples());
    const auto lookahead = static_cast<size_t> (0.005 * 48000.0);
    const float threshold = juce::Decibels::decibelsToGain (h.get (Parameters::ceilingID));
    for (const auto& channel : out)
    {
        EXPECT_LE (signals::peakFrom (std::vector<float> (channel.begin(), channel.begin() + static_cast<std::ptrdiff_t> (latency)), 0),
                   kDefaultThreshold);
        EXPECT_LE (measures::finePeak (channel, latency + lookahead), threshold * 1.0023f);
    }
}

// The host's bypass passes the input delayed by the latency, in time with the
// tracks beside it, and moves in and out of it by a crossfade.
TEST (BlockChain, BypassPassesTheInputDelayedByTheLatencyWithoutAStep)
{
    ProcessorHarness h;
    h.set (Parameters::airID, 0.0f);
    h.prepare (48000.0, 256);
    h.set (Parameters::gainID, 12.0f);
    const auto tone = signals::sine (48000, 1000.0, 48000.0, 0.5);
    const auto latency = static_cast<size_t> (h.processor->getLatencySamples());
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (size_t block = 0; block < tone.size() / 256; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data() + 256 * block, 256);
        // Bypassed from 0.25 s to 0.6 s.
        if (block >= 47 && block < 112)
            h.processor->processBlockBypassed (buffer, midi);
        else
            h.processor->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
    }
    // Bypassed and settled: the input as it was, a latency later.
    for (size_t i = 47 * 256 + 960; i < 112 * 256; ++i)
        ASSERT_EQ (out[i], tone[i - latency]) << i;
    const auto high = measures::clickPeakDb (out, 48000.0, 5000.0, 40 * 256, 120 * 256 + 2400);
    EXPECT_LE (high, -90.0);
}

TEST (BlockChain, NonFiniteInputIsSilencedAndLimitingCarriesOn)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.set (Parameters::gainID, 20.0f);

    auto input = stereoNoise (24000, 1.0f);
    for (size_t i = 10000; i < 10100; ++i)
        input[0][i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                   : ((i % 3 == 1) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    input[1][10050] = std::numeric_limits<float>::max();

    const auto out = h.process (input, { 512 });
    for (const auto& channel : out)
    {
        for (float x : channel)
            ASSERT_TRUE (std::isfinite (x));
        EXPECT_LE (signals::peakFrom (channel, static_cast<size_t> (h.processor->getLatencySamples())), kDefaultThreshold);
    }

    // A quarter second on, the noise comes out as loud as from an instance that never saw the burst.
    ProcessorHarness clean;
    clean.prepare (48000.0, 512);
    clean.set (Parameters::gainID, 20.0f);
    const auto reference = clean.process (stereoNoise (24000, 1.0f), { 512 });
    EXPECT_GT (signals::peakFrom (out[0], 12000), 0.9f * signals::peakFrom (reference[0], 12000));
}
