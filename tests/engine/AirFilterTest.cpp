#include "ProcessorHarness.h"
#include "air/AirFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <complex>

namespace
{
    // Runs a signal through the filter in blocks whose sizes cycle; the switch
    // for each block comes from airOnAt (block index), all on by default.
    std::vector<float> filter (AirFilter& air, const std::vector<float>& input, const std::vector<int>& blocks,
                               const std::function<bool (size_t)>& airOnAt = [] (size_t) { return true; })
    {
        std::vector<float> out (input.size());
        size_t which = 0;
        for (size_t offset = 0; offset < input.size(); ++which)
        {
            const auto n = std::min (static_cast<size_t> (blocks[which % blocks.size()]), input.size() - offset);
            juce::AudioBuffer<float> buffer (1, static_cast<int> (n));
            buffer.copyFrom (0, 0, input.data() + offset, static_cast<int> (n));
            air.process (buffer, 1, airOnAt (which));
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.data() + offset);
            offset += n;
        }
        return out;
    }

    std::vector<float> filterWithAir (bool on, double rate, const std::vector<float>& input, int blockSize)
    {
        AirFilter air;
        air.prepare (rate, blockSize, 1);
        return filter (air, input, { blockSize }, [on] (size_t) { return on; });
    }

    std::vector<float> impulseResponse (double rate, bool enabled, int blockSize = 512)
    {
        std::vector<float> impulse (air::firLengthFor (rate) + 64, 0.0f);
        impulse[0] = 1.0f;
        auto h = filterWithAir (enabled, rate, impulse, blockSize);
        h.resize (air::firLengthFor (rate));
        return h;
    }

    double magnitudeDb (const std::vector<float>& h, double frequency, double rate)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < h.size(); ++n)
            sum += static_cast<double> (h[n]) * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * static_cast<double> (n) / rate);
        return 20.0 * std::log10 (std::abs (sum));
    }

    float largestDifference (const std::vector<float>& a, const std::vector<double>& b)
    {
        float worst = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, static_cast<float> (std::abs (a[i] - b[i])));
        return worst;
    }
}

TEST (AirFilter, LengthFollowsTheRate)
{
    struct Row { double rate; size_t length; };
    for (const auto& row : { Row { 44100.0, 512 }, Row { 48000.0, 512 }, Row { 88200.0, 1024 },
                             Row { 96000.0, 1024 }, Row { 176400.0, 2048 }, Row { 192000.0, 2048 } })
        EXPECT_EQ (air::firLengthFor (row.rate), row.length) << row.rate;
}

// With Air off the band is a delay line: exactly the input, L / 2 samples late.
TEST (AirFilter, OffIsAPureDelayOfHalfTheLength)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        const size_t delay = air::firLengthFor (rate) / 2;
        EXPECT_EQ (delay, rate > 48100.0 ? 512u : 256u);

        const auto input = signals::whiteNoise (6000, 1.0f, 3);
        const auto out = filterWithAir (false, rate, input, 512);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i < delay ? 0.0f : input[i - delay]) << rate << " Hz, sample " << i;
    }
}

TEST (AirFilter, OnIsALinearPhaseBellAt12kHz)
{
    const auto h = impulseResponse (48000.0, true);
    EXPECT_NEAR (magnitudeDb (h, 12000.0, 48000.0), 1.2, 0.05);
    EXPECT_NEAR (magnitudeDb (h, 1000.0, 48000.0), 0.0, 0.05);
    EXPECT_GT (magnitudeDb (h, 12000.0, 48000.0), magnitudeDb (h, 6000.0, 48000.0));
    for (size_t i = 1; i < 256; ++i)
        ASSERT_NEAR (h[256 + i], h[256 - i], 1e-6f) << i;
}

TEST (AirFilter, IsAPureDelayWhenTheBandIsAtOrAboveNyquist)
{
    for (double rate : { 16000.0, 22050.0, 24000.0 })
    {
        const auto h = impulseResponse (rate, true);
        for (size_t i = 0; i < h.size(); ++i)
            ASSERT_NEAR (h[i], i == 256 ? 1.0f : 0.0f, 1e-6f) << rate << " Hz, tap " << i;
    }
}

// Partitioning, block splitting and segment bookkeeping against a plain
// time-domain convolution with the same impulse response.
TEST (AirFilter, ConvolutionEqualsDirectConvolution)
{
    struct Blocks { int prepared; std::vector<int> sizes; };
    const Blocks patterns[] = { { 1, { 1 } }, { 17, { 17 } }, { 64, { 64 } }, { 512, { 512 } },
                                { 700, { 300, 1, 700, 64, 513 } }, { 512, { 4096 } } };
    float worst = 0.0f;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto h = impulseResponse (rate, true);
        const auto input = signals::whiteNoise (3 * h.size() + 3000, 1.0f, 8);
        std::vector<double> expected (input.size(), 0.0);
        for (size_t n = 0; n < input.size(); ++n)
            for (size_t k = 0; k < h.size() && k <= n; ++k)
                expected[n] += static_cast<double> (h[k]) * input[n - k];

        for (const auto& pattern : patterns)
        {
            AirFilter air;
            air.prepare (rate, pattern.prepared, 1);
            const float difference = largestDifference (filter (air, input, pattern.sizes), expected);
            EXPECT_LT (difference, 2e-6f) << rate << " Hz, prepared for " << pattern.prepared;
            worst = std::max (worst, difference);
        }
    }
    std::printf ("largest difference from direct convolution: %.3g\n", worst);
}

// A change of the switch acts at the next block, as a crossfade between the
// two responses' outputs: off to on after the convolution has taken in L - 1
// samples (it had stopped), on to off at once, and back on before the
// crossfade ends from where it stands. The crossfade is the same in every run.
TEST (AirFilter, TheSwitchCrossfadesBetweenTheTwoResponsesAtABlockBoundary)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    const auto input = signals::whiteNoise (24000, 1.0f, 5);
    const auto plain = filterWithAir (false, rate, input, block), lifted = filterWithAir (true, rate, input, block);

    AirFilter probe;
    probe.prepare (rate, block, 1);
    const size_t fade = probe.getCrossfadeLength(), warmUp = probe.getFirLength() - 1;
    EXPECT_EQ (fade, 480u);

    struct Row
    {
        const char* name;
        std::function<bool (size_t)> airOnAt;
        // The lifted response's weight at each sample.
        std::function<float (size_t)> weightAt;
    };
    const size_t on = 100 * block, off = 200 * block, backOn = off + 3 * block;
    const auto w = [&probe] (size_t step) { return probe.crossfadeWeight (step); };
    const Row rows[] = {
        { "switched on", [] (size_t b) { return b >= 100; },
          [&] (size_t i) { return i < on + warmUp ? 0.0f : w (std::min (i - on - warmUp + 1, fade)); } },
        { "switched off", [] (size_t b) { return b < 200; },
          [&] (size_t i) { return i < off ? 1.0f : w (fade - std::min (i - off + 1, fade)); } },
        { "switched off, then on again", [] (size_t b) { return b < 200 || b >= 203; },
          [&] (size_t i) {
              if (i < off)
                  return 1.0f;
              if (i < backOn)
                  return w (fade - (i - off + 1));
              return w (std::min (fade - (backOn - off) + (i - backOn + 1), fade));
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        AirFilter air;
        air.prepare (rate, block, 1);
        const auto out = filter (air, input, { block }, row.airOnAt);
        for (size_t i = 0; i < out.size(); ++i)
        {
            const float weight = row.weightAt (i);
            const float expected = plain[i] + weight * (lifted[i] - plain[i]);
            // The lift's convolution restarted where it was switched on: float rounding apart.
            ASSERT_NEAR (out[i], expected, 1e-6f) << "sample " << i << ", weight " << weight;
        }
    }
}

// Nothing has been heard since prepare or reset: the first block takes the
// switch as it stands, with no crossfade.
TEST (AirFilter, AFreshFilterTakesTheSwitchAtOnce)
{
    constexpr double rate = 48000.0;
    const auto input = signals::whiteNoise (4000, 1.0f, 6);
    for (bool on : { true, false })
    {
        SCOPED_TRACE (on);
        AirFilter air;
        air.prepare (rate, 512, 1);
        filter (air, input, { 512 }, [on] (size_t) { return ! on; });
        air.reset();
        EXPECT_EQ (filter (air, input, { 512 }, [on] (size_t) { return on; }), filterWithAir (on, rate, input, 512));
    }
}
