#include "ProcessorHarness.h"
#include "air/AirFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <thread>

namespace
{
    // Runs a signal through a filter prepared for blockSize, in blocks whose sizes cycle.
    std::vector<float> filter (AirFilter& air, const std::vector<float>& input, const std::vector<int>& blocks)
    {
        std::vector<float> out (input.size());
        size_t which = 0;
        for (size_t offset = 0; offset < input.size();)
        {
            const auto n = std::min (static_cast<size_t> (blocks[which++ % blocks.size()]), input.size() - offset);
            juce::AudioBuffer<float> buffer (1, static_cast<int> (n));
            buffer.copyFrom (0, 0, input.data() + offset, static_cast<int> (n));
            air.process (buffer, 1);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.data() + offset);
            offset += n;
        }
        return out;
    }

    std::vector<float> impulseResponse (double rate, bool enabled, int blockSize = 512)
    {
        AirFilter air;
        air.setSettings (air::airSettingsFor (enabled));
        air.prepare (rate, blockSize, 1);
        std::vector<float> impulse (air.getFirLength() + 64, 0.0f);
        impulse[0] = 1.0f;
        auto h = filter (air, impulse, { blockSize });
        h.resize (air.getFirLength());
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

// Tolerance 1e-6 of full scale: the FFT path's float rounding.
TEST (AirFilter, OffIsAPureDelayOfHalfTheLength)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        AirFilter air;
        air.prepare (rate, 512, 1);
        const size_t delay = air.getFirLength() / 2;
        EXPECT_EQ (delay, rate > 48100.0 ? 512u : 256u);

        const auto input = signals::whiteNoise (6000, 1.0f, 3);
        const auto out = filter (air, input, { 512 });
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], i < delay ? 0.0f : input[i - delay], 1e-6f) << rate << " Hz, sample " << i;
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
            air.setSettings (air::airSettingsFor (true));
            air.prepare (rate, pattern.prepared, 1);
            const float difference = largestDifference (filter (air, input, pattern.sizes), expected);
            EXPECT_LT (difference, 2e-6f) << rate << " Hz, prepared for " << pattern.prepared;
            worst = std::max (worst, difference);
        }
    }
    std::printf ("largest difference from direct convolution: %.3g\n", worst);
}

TEST (AirFilter, SettingsHandedOverBeforePrepareActFromTheFirstBlock)
{
    AirFilter air;
    air.setSettings (air::airSettingsFor (true));
    air.prepare (48000.0, 512, 1);
    EXPECT_EQ (air.getInstalledSettings(), air::airSettingsFor (true));
    EXPECT_EQ (air.getDesignState(), AirFilter::Idle);
}

// However fast the switch moves, the FIR in use ends up matching its last position.
TEST (AirFilter, RapidTogglingEndsWithTheFinalSetting)
{
    for (bool finalValue : { true, false })
    {
        AirFilter air;
        air.prepare (48000.0, 64, 2);
        std::atomic<bool> toggling { true };

        std::thread control ([&] {
            for (int i = 0; i < 1000; ++i)
            {
                air.setSettings (air::airSettingsFor (i % 2 == 0));
                if (i % 50 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (11));
            }
            air.setSettings (air::airSettingsFor (finalValue));
            toggling = false;
        });

        juce::AudioBuffer<float> buffer (2, 64);
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (toggling || (air.getInstalledSettings() != air::airSettingsFor (finalValue)
                            && juce::Time::getMillisecondCounter() < deadline))
        {
            buffer.clear();
            air.process (buffer, 2);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        control.join();

        EXPECT_EQ (air.getInstalledSettings(), air::airSettingsFor (finalValue)) << finalValue;

        // And the response is that setting's FIR, after the old input has passed.
        std::vector<float> impulse (2048, 0.0f);
        impulse[1024] = 1.0f;
        const auto out = filter (air, impulse, { 64 });
        const auto expected = impulseResponse (48000.0, finalValue, 64);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR (out[1024 + i], expected[i], 1e-6f) << i;
    }
}
