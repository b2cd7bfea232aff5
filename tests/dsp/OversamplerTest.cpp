/*
 * Feeds short synthetic signals to the 4x upsampler and checks where each input sample lands, how
 * high crests read, how state behaves across calls and whether two sets of routines agree. The
 * helpers put an object into 4x mode and give it four output slots per input sample. With a
 * latency of 33 input samples, input j comes out at index 4 * (j + 33). Random inputs use fixed
 * seeds, so a failure repeats on the same build.
 */
#include "dsp/DspRoutines.h"
#include "dsp/Oversampler.h"
#include "dsp/TruePeakReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using lsp::dspu::Oversampler;

namespace
{
    constexpr double kPi = 3.14159265358979323846;

        void prepare (Oversampler& os)
    {
        os.init();
        os.set_sample_rate (48000);
        os.set_mode (lsp::dspu::OversampleTruePeak4x);
        os.update_settings();
    }

    // Sizes the output for 4x mode, so the object must have been through prepare; the copying test
    // passes its own buffer of three instead.
    std::vector<float> upsample (Oversampler& os, const std::vector<float>& input)
    {
        std::vector<float> out (4 * input.size());
        os.upsample (out.data(), input.data(), input.size());
        return out;
    }

    std::vector<float> sine (size_t n, double frequency, double rate, double phase, double amplitude)
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<float> (amplitude * std::sin (2.0 * kPi * frequency * static_cast<double> (i) / rate + phase));
        return v;
    }
}

TEST (Oversampler, ReportsFactorLatencyAndRate)
{
    Oversampler os;
    EXPECT_EQ (os.get_oversampling(), 1u);
    EXPECT_EQ (os.get_latency(), 0u);
    prepare (os);
    EXPECT_EQ (os.get_oversampling(), 4u);
    // Counted in input samples: 33 of them are 132 output values.
    EXPECT_EQ (os.get_latency(), 33u);
    EXPECT_EQ (os.get_oversampled_rate(), 192000u);
}

// The limiter's sample-peak guarantee rests on the reading at each sample's own
// position: it is the sample, or a crest read higher where the sample is one.
TEST (Oversampler, EachSamplePositionReadsAtLeastTheSample)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> noise (4000), ramp (4000);
    for (size_t i = 0; i < noise.size(); ++i)
    {
        noise[i] = dist (rng);
        ramp[i] = 1e-4f * static_cast<float> (i);
    }

    for (const auto* input : { &noise, &ramp })
    {
        Oversampler os;
        prepare (os);
        const auto out = upsample (os, *input);
        // The last 33 inputs are still inside the object when the call ends, so they have no
        // reading to compare.
        for (size_t j = 0; j + 33 < input->size(); ++j)
        {
            const float x = (*input)[j], read = out[4 * (j + 33)];
            // Checks for a matching sign, which the magnitudes below cannot see; zero has to pass
            // because the ramp starts at 0.
            ASSERT_GE (read * x, 0.0f) << j;
            ASSERT_GE (std::fabs (read), std::fabs (x)) << j;
            // A ramp has no crests: its samples read as they are.
            if (input == &ramp)
                ASSERT_EQ (read, x) << j;
        }
    }
}

// The crest of a sinusoid, wherever it falls between samples, is read within a
// few hundredths of a dB up to near the Nyquist frequency; a little high rather
// than low, up to 0.1 dB high around a third of the rate, where BS.1770 meters
// read so.
TEST (Oversampler, ReadsTheCrestsOfSinusoidsUpTo22kHz)
{
    constexpr double rate = 48000.0;
    double lowest = 100.0, highest = -100.0;
    for (double f = 50.0; f <= 22000.0; f += f < 1000.0 ? 50.0 : 250.0)
        for (double phase : { 0.0, 0.4, 1.1, 2.5 })
        {
            Oversampler os;
            prepare (os);
            const auto out = upsample (os, sine (4000, f, rate, phase, 0.5));
            float peak = 0.0f;
            // Skips the first 200 input samples, where the sine starts abruptly out of silence.
            for (size_t i = 4 * 200; i < out.size(); ++i)
                peak = std::max (peak, std::fabs (out[i]));
            const double errorDb = 20.0 * std::log10 (peak / 0.5);
            lowest = std::min (lowest, errorDb);
            highest = std::max (highest, errorDb);
            ASSERT_GE (errorDb, -0.02) << f << " Hz";
            // Both bounds are exclusive: 13500 Hz is still held to 0.05 dB, and 13750 Hz is the
            // first step allowed 0.11 dB.
            ASSERT_LE (errorDb, f > 13500.0 && f < 17500.0 ? 0.11 : 0.05) << f << " Hz";
        }
    std::printf ("crest reading from 50 Hz to 22 kHz: %.3f dB to %.3f dB\n", lowest, highest);
}

TEST (Oversampler, AnySplitIntoBlocksGivesTheSameOutput)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> input (20000);
    for (auto& x : input)
        x = dist (rng);

    Oversampler whole, split;
    prepare (whole);
    prepare (split);
    const auto expected = upsample (whole, input);

    // Zero is a possible size, so empty calls in mid-stream must leave the state alone too; the
    // offset then stays put and the loop draws again.
    std::uniform_int_distribution<size_t> blockSize (0, 4000);
    std::vector<float> out (4 * input.size());
    for (size_t offset = 0; offset < input.size();)
    {
        const size_t n = std::min (blockSize (rng), input.size() - offset);
        split.upsample (out.data() + 4 * offset, input.data() + offset, n);
        offset += n;
    }
    EXPECT_EQ (out, expected);
}

TEST (Oversampler, UpdateWithNewRateClearsTheHistory)
{
    Oversampler os, fresh;
    prepare (os);
    prepare (fresh);
    // Only this object hears the ones. Any left in its history would show in the first outputs for
    // the 0.25 input, while the settings of both objects match.
    upsample (os, std::vector<float> (100, 1.0f));
    os.set_sample_rate (96000);
    os.update_settings();
    fresh.set_sample_rate (96000);
    fresh.update_settings();

    const std::vector<float> input (50, 0.25f);
    EXPECT_EQ (upsample (os, input), upsample (fresh, input));
}

TEST (Oversampler, ReadsTheCrestOfAQuarterRateSineBetweenSamples)
{
    // Samples fall 45 degrees off the crests, at 0.707 of the amplitude.
    Oversampler os;
    prepare (os);
    const auto out = upsample (os, sine (400, 12000.0, 48000.0, kPi / 4.0, 1.0));
    float peak = 0.0f;
    for (size_t i = 4 * 64; i < out.size() - 4 * 64; ++i)
        peak = std::max (peak, std::fabs (out[i]));
    // Taking the plain samples as the peak would give 20 * log10(0.707), about -3 dB, far outside
    // this tolerance.
    EXPECT_NEAR (20.0 * std::log10 (peak), 0.0, 0.1);
}

TEST (Oversampler, ModeNoneCopiesAndZeroCountWritesNothing)
{
    Oversampler os;
    os.init();
    const std::vector<float> input { 1.0f, -2.0f, 3.0f };
    std::vector<float> out (3, 0.0f);
    os.upsample (out.data(), input.data(), 3);
    EXPECT_EQ (out, input);

    prepare (os);
    float untouched = 7.0f;
    // One float is enough as the target only because nothing may be written; a single input sample
    // would already produce four.
    os.upsample (&untouched, input.data(), 0);
    EXPECT_EQ (untouched, 7.0f);
}

// The routines chosen for this processor read exactly as the generic ones.
TEST (Oversampler, ProcessorSpecificRoutinesReadAsTheGenericOnes)
{
    lsp::dsp::init();
    if (lsp::dsp::true_peak_read_4x == lsp::generic::true_peak_read_4x)
        GTEST_SKIP() << "only the generic routines on this processor";

    std::mt19937 rng (9);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // The extra samples go in front: the routines get a pointer just past them and so have real
    // history to look back on.
    std::vector<float> input (1000 + lsp::generic::kTruePeakHistory);
    for (auto& x : input)
        x = dist (rng);

    // One and 13 are not multiples of four, so leftovers of a vectorised loop are compared as
    // well.
    for (size_t count : { size_t { 1 }, size_t { 13 }, size_t { 1000 } })
    {
        // One spare zero on each side gives the refining step a neighbour before the first reading
        // and after the last.
        std::vector<float> generic (4 * count + 2), chosen (4 * count + 2);
        lsp::generic::true_peak_read_4x (generic.data() + 1, input.data() + lsp::generic::kTruePeakHistory, count);
        lsp::dsp::true_peak_read_4x (chosen.data() + 1, input.data() + lsp::generic::kTruePeakHistory, count);
        ASSERT_EQ (generic, chosen) << count;

        std::vector<float> refinedGeneric (4 * count), refinedChosen (4 * count);
        lsp::generic::refine_crests (refinedGeneric.data(), generic.data() + 1, 4 * count);
        // Takes the generic readings, not the chosen ones, so a mismatch here can only come from
        // the refining step.
        lsp::dsp::refine_crests (refinedChosen.data(), generic.data() + 1, 4 * count);
        ASSERT_EQ (refinedGeneric, refinedChosen) << count;
    }
}
