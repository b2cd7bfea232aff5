/*
 * Runs known signals through a whole processor and compares the values it publishes in its meters
 * with levels worked out by hand. ProcessorHarness cuts the signal into blocks, and the tests then
 * load the meters. A published value stays until the next measurement completes, so several tests
 * count blocks to find out when that happens. The meters start at fixed floor values, and a second
 * prepare does not reset them.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    using signals::sine;

    // A limiter that stays idle and no Air: no gain, ceiling at 0 dBFS.
    ProcessorHarness idleProcessor (double rate, int blockSize, int channels = 2)
    {
        ProcessorHarness h (channels);
        h.set (Parameters::airID, 0.0f);
        h.prepare (rate, blockSize);
        // With the ceiling at full scale, the test tones pass without gain reduction, so the
        // output meters show the level of the input.
        h.set (Parameters::ceilingID, 0.0f);
        return h;
    }
}

TEST (Metering, StartsAtTheFloor)
{
    // Neither prepare nor process is called, so these are the values the processor is constructed
    // with.
    ProcessorHarness h;
    const auto& m = h.processor->meters;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (m.outputRmsDb[c].load(), -96.0f);
        EXPECT_EQ (m.truePeakDb[c].load(), -96.0f);
        EXPECT_EQ (m.gainReductionDb[c].load(), 0.0f);
    }
    // Before any measurement loudness reads -96. Once silence has been measured it reads minus
    // infinity, as the next test expects.
    EXPECT_EQ (m.shortTermLoudness.load(), -96.0f);
}

TEST (Metering, SilenceReadsFloorValuesAndMinusInfiniteLoudness)
{
    auto h = idleProcessor (48000.0, 512);
    const std::vector<float> silence (48000, 0.0f);
    h.process ({ silence, silence }, { 512 });
    const auto& m = h.processor->meters;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (m.outputRmsDb[c].load(), -96.0f);
        EXPECT_EQ (m.truePeakDb[c].load(), -96.0f);
        EXPECT_EQ (m.gainReductionDb[c].load(), 0.0f);
    }
    EXPECT_EQ (m.shortTermLoudness.load(), -std::numeric_limits<float>::infinity());
}

TEST (Metering, SineReadsItsLevelTruePeakAndLoudness)
{
    // Tolerance 0.05 dB throughout.
    auto h = idleProcessor (48000.0, 512);
    // Three seconds fill the short-term loudness window. The extra 4800 samples, 100 ms, push the
    // silence of the processing delay out of it.
    const auto tone = sine (48000 * 3 + 4800, 997.0, 48000.0, 0.5);
    h.process ({ tone, tone }, { 512 });
    const auto& m = h.processor->meters;
    for (int c = 0; c < 2; ++c)
    {
        // A peak of 0.5 is -6.02 dB, and the RMS of a sine lies 3.01 dB lower, at -9.03.
        EXPECT_NEAR (m.outputRmsDb[c].load(), -9.03f, 0.05f);
        EXPECT_NEAR (m.truePeakDb[c].load(), -6.02f, 0.05f);
        EXPECT_EQ (m.gainReductionDb[c].load(), 0.0f);
    }
    // Loudness adds the power of both channels, which gives the 3.01 dB back: -9.03 + 3.01 =
    // -6.02.
    EXPECT_NEAR (m.shortTermLoudness.load(), -6.02f, 0.05f);
}

TEST (Metering, CalibrationSignals)
{
    // R 128: a 1 kHz stereo sine peaking at -23 dBFS reads -23 LUFS.
    auto h = idleProcessor (48000.0, 512);
    const auto tone = sine (48000 * 3 + 4800, 1000.0, 48000.0, juce::Decibels::decibelsToGain (-23.0));
    h.process ({ tone, tone }, { 512 });
    EXPECT_NEAR (h.processor->meters.shortTermLoudness.load(), -23.0f, 0.1f);

    // Samples 45 degrees off the crests at -9 dBFS: the true peak is 3 dB higher.
    for (double rate : { 44100.0, 48000.0 })
    {
        auto tp = idleProcessor (rate, 512);
        // Four samples per cycle, starting at 45 degrees, all land at 0.7071 of the crest. The
        // factor sqrt (2) puts those samples at -9 dBFS and the crest between them at about -6
        // dBFS, which only an oversampled reading can find.
        const auto quarter = sine (8192, rate / 4.0, rate, juce::Decibels::decibelsToGain (-9.0) * std::sqrt (2.0),
                                   juce::MathConstants<double>::pi / 4.0);
        tp.process ({ quarter, quarter }, { 512 });
        for (int c = 0; c < 2; ++c)
        {
            const float peak = tp.processor->meters.truePeakDb[c].load();
            // The accepted band around -6 is uneven: 0.4 dB below and 0.2 dB above.
            EXPECT_GE (peak, -6.4f) << rate;
            EXPECT_LE (peak, -5.8f) << rate;
        }
    }
}

TEST (Metering, GainReductionIsTheBlocksLargestReduction)
{
    ProcessorHarness h;
    // Without true peak the limiter works at the plain sample rate, so the peak it has to bring
    // down is the impulse's own 2.0.
    h.set (Parameters::truePeakID, 0.0f);
    h.set (Parameters::airID, 0.0f);
    h.prepare (48000.0, 2048);
    h.set (Parameters::ceilingID, 0.0f);

    std::vector<float> impulse (2048, 0.0f);
    impulse[100] = 2.0f;
    // One block of 2048 samples leaves room for the impulse at 100 to come out after the 5 ms
    // lookahead, 240 samples.
    h.process ({ impulse, std::vector<float> (2048, 0.0f) }, { 2048 });
    // Bringing 2.0 down to 1.0 takes 20 log10 (2) = 6.0206 dB. The silent right channel reports
    // the same, because the reduction is shared by both channels.
    EXPECT_NEAR (h.processor->meters.gainReductionDb[0].load(), 6.0206f, 1e-4f);
    EXPECT_NEAR (h.processor->meters.gainReductionDb[1].load(), 6.0206f, 1e-4f);
}

TEST (Metering, RmsWindowIsTheFirstWholeBlocksReachingATenthOfASecond)
{
    auto h = idleProcessor (48000.0, 512);
    float previous = h.processor->meters.outputRmsDb[0].load();
    for (int block = 1; block <= 30; ++block)
    {
        // Each block louder than the last, so every publication is a new value.
        const auto noise = signals::whiteNoise (512, 0.01f * static_cast<float> (block), static_cast<unsigned> (block));
        h.process ({ noise, noise }, { 512 });
        const float now = h.processor->meters.outputRmsDb[0].load();
        // A tenth of a second is 4800 samples. Nine blocks hold 4608 and ten hold 5120, so the
        // value may change at blocks 10, 20 and 30 and must stay put in between.
        EXPECT_EQ (now != previous, block % 10 == 0) << "block " << block;
        previous = now;
    }
}

TEST (Metering, LoudnessIsReadOncePer100Milliseconds)
{
    auto h = idleProcessor (48000.0, 64);
    std::vector<int> updates;
    float previous = h.processor->meters.shortTermLoudness.load();
    for (int block = 1; block <= 160; ++block)
    {
        // The amplitude grows with the block number, so a new reading differs from the one before
        // and shows up as a change.
        const auto tone = sine (64, 1000.0, 48000.0, 0.001 * block);
        h.process ({ tone, tone }, { 64 });
        const float now = h.processor->meters.shortTermLoudness.load();
        if (now != previous)
            updates.push_back (block);
        previous = now;
    }
    // The blocks that complete each 4800 samples (75 blocks).
    EXPECT_EQ (updates, (std::vector<int> { 75, 150 }));
}

TEST (Metering, MonoLeavesTheRightChannelAndLoudnessAlone)
{
    auto h = idleProcessor (48000.0, 512, 1);
    auto& m = h.processor->meters;
    // Marker values that the processor would not produce here: if mono processing wrote to either
    // meter, the marker would be gone.
    m.truePeakDb[1] = -42.0f;
    m.shortTermLoudness = -33.0f;
    // Two RMS windows: the first starts with the delay's silence.
    const auto tone = sine (10240, 997.0, 48000.0, 0.5);
    h.process ({ tone }, { 512 });
    // The 10240 samples make 20 blocks, so the value read here comes from the second window,
    // blocks 11 to 20.
    EXPECT_NEAR (m.outputRmsDb[0].load(), -9.03f, 0.05f);
    EXPECT_EQ (m.outputRmsDb[1].load(), -96.0f);
    EXPECT_EQ (m.truePeakDb[1].load(), -42.0f);
    EXPECT_EQ (m.shortTermLoudness.load(), -33.0f);
}

TEST (Metering, PrepareRestartsMeasurementButKeepsPublishedValues)
{
    auto h = idleProcessor (48000.0, 512);
    const auto tone = sine (48000, 997.0, 48000.0, 0.5);
    h.process ({ tone, tone }, { 512 });
    const auto& m = h.processor->meters;
    const float rms = m.outputRmsDb[0].load();
    const float loudness = m.shortTermLoudness.load();

    // The 48000 samples end partway through an RMS window. If prepare kept that partial sum, a new
    // RMS value would appear within the next nine blocks.
    h.prepare (48000.0, 512);
    EXPECT_EQ (m.outputRmsDb[0].load(), rms);
    EXPECT_EQ (m.shortTermLoudness.load(), loudness);

    // A fresh window: nine silent blocks leave the RMS alone, the tenth publishes silence.
    const std::vector<float> silence (512 * 9, 0.0f);
    // These 4608 samples also fall short of the 4800 that a loudness reading needs, so both meters
    // must still show the tone.
    h.process ({ silence, silence }, { 512 });
    EXPECT_EQ (m.outputRmsDb[0].load(), rms);
    EXPECT_EQ (m.shortTermLoudness.load(), loudness);
    const std::vector<float> one (512, 0.0f);
    h.process ({ one, one }, { 512 });
    // The exact floor also shows that no tone was left in the delay, since it would have come out
    // within this window.
    EXPECT_EQ (m.outputRmsDb[0].load(), -96.0f);
    // The first 100 ms since: the loudness history went with the old state.
    EXPECT_EQ (m.shortTermLoudness.load(), -std::numeric_limits<float>::infinity());
}
