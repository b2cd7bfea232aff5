#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <limits>

// What a careless or broken host can do: odd rates, empty, tiny, prime and
// oversized blocks, prepares out of order, out-of-range parameter values and
// non-finite or enormous samples. The plug-in must keep producing finite audio
// under its ceiling.
namespace
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();

    std::vector<std::vector<float>> stereoNoise (size_t n, float amplitude, unsigned seed = 1)
    {
        return { signals::whiteNoise (n, amplitude, seed), signals::whiteNoise (n, amplitude, seed + 1) };
    }

    std::vector<int> randomBlockSizes (int largest, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_int_distribution<int> size (0, largest);
        std::vector<int> sizes (64);
        for (auto& s : sizes)
            s = size (rng);
        return sizes;
    }

    // Every sample finite; from sample `from` on, none above the threshold.
    void expectFiniteAndUnder (const std::vector<std::vector<float>>& out, size_t from, float threshold)
    {
        for (const auto& channel : out)
        {
            for (size_t i = 0; i < channel.size(); ++i)
                ASSERT_TRUE (std::isfinite (channel[i])) << "sample " << i;
            EXPECT_LE (signals::peakFrom (channel, from), threshold);
        }
    }

    size_t latency (const ProcessorHarness& h)
    {
        return static_cast<size_t> (h.processor->getLatencySamples());
    }
}

TEST (HostileHost, AnyRateAndBlockPatternHoldsTheCeiling)
{
    const std::vector<int> primes { 1, 2, 3, 5, 7, 13, 31, 127, 509, 1021, 2039 };
    const std::vector<int> emptyAndTiny { 0, 1, 0, 2, 0, 0, 3 };
    struct Row { double rate; int prepared; std::vector<int> blocks; bool truePeak; };
    const Row rows[] = {
        { 8000.0, 512, primes, true },         { 8000.0, 64, emptyAndTiny, false },
        { 11025.0, 256, { 256, 700 }, true },  { 22050.0, 1, primes, false },
        { 44100.0, 512, emptyAndTiny, true },  { 48000.0, 32, randomBlockSizes (100, 3), true },
        { 48000.0, 512, randomBlockSizes (1500, 4), false },
        { 88200.0, 64, { 64, 4096, 1 }, true }, { 176400.0, 4096, primes, true },
        { 192000.0, 128, randomBlockSizes (400, 5), false },
        { 352800.0, 1024, randomBlockSizes (3000, 6), true },
        { 384000.0, 512, { 513, 8192, 0, 511 }, true }, { 384000.0, 1, primes, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.rate) + " Hz, prepared " + juce::String (row.prepared) + ", first block "
                      + juce::String (row.blocks[0]) + ", true peak " + juce::String (static_cast<int> (row.truePeak)));
        ProcessorHarness h;
        h.set (Parameters::truePeakID, row.truePeak ? 1.0f : 0.0f);
        h.prepare (row.rate, row.prepared);
        h.set (Parameters::gainID, 20.0f);

        // Zero-length blocks alone would never get through the signal.
        auto blocks = row.blocks;
        blocks.push_back (std::max (1, row.prepared));
        const auto out = h.process (stereoNoise (static_cast<size_t> (row.rate * 0.25), 1.0f), blocks);
        expectFiniteAndUnder (out, latency (h), kDefaultThreshold);
        EXPECT_GT (signals::peakFrom (out[0], latency (h)), 0.5f * kDefaultThreshold);
    }
}

TEST (HostileHost, PreparesAndReleasesInAnyOrderKeepLimiting)
{
    // Each step: a prepare (rate > 0), a release (rate 0), then a stretch of audio in blocks of `block`.
    struct Step { double rate; int prepared; int block; bool truePeak; };
    const Step steps[] = {
        { 48000.0, 512, 512, true }, { 96000.0, 64, 64, false }, { 96000.0, 64, 64, true },
        { 0.0, 0, 300, true }, { 8000.0, 4096, 100, true }, { 384000.0, 1, 1, false },
        { 44100.0, 0, 17, true }, { 0.0, 0, 2048, false }, { 0.0, 0, 64, true }, { 48000.0, 256, 256, true },
    };

    ProcessorHarness h;
    double rate = 48000.0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.rate) + " Hz, prepared " + juce::String (step.prepared) + ", block " + juce::String (step.block));
        h.set (Parameters::truePeakID, step.truePeak ? 1.0f : 0.0f);
        if (step.rate > 0.0)
        {
            rate = step.rate;
            h.prepare (rate, step.prepared);
        }
        else
        {
            h.processor->releaseResources();
        }

        const auto out = h.process (stereoNoise (static_cast<size_t> (rate * 0.1), 8.0f), { step.block });
        expectFiniteAndUnder (out, latency (h), kDefaultThreshold);
    }
}

TEST (HostileHost, OutOfRangeNormalisedValuesEveryBlockKeepTheOutputSafe)
{
    // Hosts hand normalised values straight to setValue; some are outside [0, 1] or not numbers.
    const float values[] = { -1.0f, 2.0f, kNaN, kInf, -kInf, 1e30f, -1e30f, 1e-42f, 0.5f, 1.0f, 0.0f };
    ProcessorHarness h;
    h.prepare (48000.0, 256);

    const auto input = stereoNoise (256, 4.0f);
    for (size_t block = 0; block < 4 * std::size (values); ++block)
    {
        const auto& ids = Parameters::allIDs();
        for (int p = 0; p < ids.size(); ++p)
            h.processor->apvts.getParameter (ids[p])->setValueNotifyingHost (values[(block + static_cast<size_t> (p)) % std::size (values)]);
        SCOPED_TRACE ("block " + juce::String (static_cast<int> (block)));
        // Whatever the values became, the ceiling can be no higher than 0 dB.
        expectFiniteAndUnder (h.process (input, { 256 }), 0, 1.0f);
    }

    // Back to sane values, the limiter works as before.
    for (const auto& id : Parameters::allIDs())
    {
        auto* parameter = h.processor->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
    h.set (Parameters::gainID, 12.0f);
    const auto out = h.process (stereoNoise (48000, 1.0f, 7), { 256 });
    expectFiniteAndUnder (out, latency (h), kDefaultThreshold);
    // Half a second on, as loud as from an instance that never saw those values.
    ProcessorHarness fresh;
    fresh.prepare (48000.0, 256);
    fresh.set (Parameters::gainID, 12.0f);
    const auto reference = fresh.process (stereoNoise (48000, 1.0f, 7), { 256 });
    EXPECT_GT (signals::peakFrom (out[0], 24000), 0.9f * signals::peakFrom (reference[0], 24000));
}

TEST (HostileHost, NotANumberLeavesEachParameterAsItWas)
{
    // JUCE stores such a value as it is (the mode choice alone turns it into its
    // first entry); unguarded, a NaN ceiling hung the limiter.
    struct Row { const juce::String* id; float value; };
    const Row rows[] = {
        { &Parameters::gainID, 6.0f }, { &Parameters::releaseID, 20.0f }, { &Parameters::attackID, 30.0f },
        { &Parameters::lookaheadID, 8.0f }, { &Parameters::airID, 1.0f }, { &Parameters::truePeakID, 1.0f },
        { &Parameters::ceilingID, -3.0f },
    };

    const auto input = stereoNoise (9600, 2.0f);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id->toStdString());
        ProcessorHarness sane, hit;
        for (auto* h : { &sane, &hit })
        {
            h->prepare (48000.0, 512);
            h->set (*row.id, row.value);
        }
        hit.processor->apvts.getParameter (*row.id)->setValueNotifyingHost (kNaN);
        EXPECT_EQ (hit.process (input, { 512 }), sane.process (input, { 512 }));
    }
}

TEST (HostileHost, StoredModesOutsideTheChoicesBecomeAChoice)
{
    for (const char* mode : { "7", "-3", "2.5", "1e9" })
    {
        SCOPED_TRACE (mode);
        ProcessorHarness h;
        h.prepare (48000.0, 512);
        h.processor->restoreParameterTree (juce::ValueTree ("PARAMETERS", {}, {
            juce::ValueTree ("PARAM", { { "id", Parameters::modeID }, { "value", mode } }) }));
        const float index = h.get (Parameters::modeID);
        EXPECT_EQ (index, std::round (index));
        EXPECT_GE (index, 0.0f);
        EXPECT_LE (index, 4.0f);

        h.set (Parameters::gainID, 18.0f);
        const auto out = h.process (stereoNoise (9600, 1.0f), { 512 });
        expectFiniteAndUnder (out, latency (h), kDefaultThreshold);
    }
}

TEST (HostileHost, ExtremeSamplesNeverReachTheOutputAndLimitingResumes)
{
    // A burst of hostile samples in the middle of hot noise: the output stays
    // finite and under the ceiling, and limiting returns to normal after it.
    struct Row { const char* name; float a; float b; };
    const Row rows[] = {
        { "NaN", kNaN, kNaN }, { "+Inf", kInf, kInf }, { "-Inf", -kInf, -kInf },
        { "NaN and Inf", kNaN, -kInf }, { "denormals", 1e-40f, -1e-41f },
        { "+1e30", 1e30f, 1e30f }, { "-1e30", -1e30f, -1e30f }, { "+-1e30", 1e30f, -1e30f },
        { "largest float", std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() },
    };

    for (bool truePeak : { true, false })
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.name) + ", true peak " + juce::String (static_cast<int> (truePeak)));
            ProcessorHarness h;
            h.set (Parameters::truePeakID, truePeak ? 1.0f : 0.0f);
            h.prepare (48000.0, 512);

            // At 0 dB of gain the samples reach the Air step and the limiter as they are.
            auto input = stereoNoise (48000, 4.0f);
            for (size_t i = 12000; i < 14000; ++i)
            {
                input[0][i] = (i % 2 == 0) ? row.a : row.b;
                input[1][i] = (i % 5 == 0) ? row.b : input[1][i];
            }

            const auto out = h.process (input, { 512 });
            expectFiniteAndUnder (out, latency (h), kDefaultThreshold);
            // Half a second on, as loud as from an instance that never saw the burst.
            ProcessorHarness clean;
            clean.set (Parameters::truePeakID, truePeak ? 1.0f : 0.0f);
            clean.prepare (48000.0, 512);
            const auto reference = clean.process (stereoNoise (48000, 4.0f), { 512 });
            for (size_t c = 0; c < out.size(); ++c)
                EXPECT_GT (signals::peakFrom (out[c], 36000), 0.9f * signals::peakFrom (reference[c], 36000));
        }
    }
}
