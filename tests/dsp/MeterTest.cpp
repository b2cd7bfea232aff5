/*
 * Feeds synthetic signals to the true-peak and short-term loudness meters and compares their
 * readings with libebur128's, or with the known crest where libebur128 reads coarsely. For true
 * peak, materials builds one-second mono signals and two helpers reduce each signal to one figure
 * in dB, ours from a new meter per call so that no history leaks between readings. The loudness
 * test makes its own stereo signals and steps both meters together in 100 ms slots, comparing
 * after every slot. Silence is tested apart, with exact expectations and no reference.
 */
#include "AudioMeasures.h"
#include "TestSignals.h"
#include "dsp/DspRoutines.h"
#include "dsp/ShortTermLoudness.h"
#include "dsp/TruePeakMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

// The meters are checked against libebur128, the field's reference
// implementation of BS.1770, on the same audio.
namespace
{
    // A 10 ms fade-in, so that no meter reads the ringing of an abrupt start.
    std::vector<float> fadedIn (std::vector<float> v, double rate)
    {
        // At 48 kHz the fade covers 480 samples: the gain is 0 at sample 0, 0.5 at sample 240, and
        // samples from 480 on stay as they are. A signal shorter than the fade is only partly
        // raised, since the loop also stops at its end.
        const auto fade = static_cast<size_t> (0.01 * rate);
        for (size_t i = 0; i < std::min (fade, v.size()); ++i)
            v[i] *= static_cast<float> (0.5 - 0.5 * std::cos (3.141592653589793 * static_cast<double> (i) / static_cast<double> (fade)));
        return v;
    }

    // The largest per-block reading of our meter.
    double ourTruePeakDb (const std::vector<float>& x, double rate, size_t blockSize = 512)
    {
        lsp::dspu::TruePeakMeter meter;
        meter.prepare (rate);
        float peak = 0.0f;
        // Each call to process returns the peak of its own block, so the maximum is kept here. The
        // last block may be short: 48000 samples in blocks of 512 end with one of 384. blockSize
        // must not be 0, or the offset would never advance.
        for (size_t offset = 0; offset < x.size(); offset += blockSize)
            peak = std::max (peak, meter.process (x.data() + offset, std::min (blockSize, x.size() - offset)));
        return measures::toDb (peak);
    }

    double libebur128TruePeakDb (const std::vector<float>& x, double rate)
    {
        return measures::toDb (measures::bs1770TruePeak ({ x }, rate, 0));
    }

    // A signal with the name that failure traces print. A positive amplitude serves directly as
    // the upper bound in the second true-peak test, while 0 makes that test measure the bound with
    // finePeak.
    struct Material
    {
        std::string name;
        std::vector<float> signal;
        // The true peak where it is known analytically (sines), else 0.
        double amplitude;
    };

    std::vector<Material> materials (double rate, const std::vector<double>& sineFrequencies, bool noiseAndMusic = true)
    {
        const auto n = static_cast<size_t> (rate);
        std::vector<Material> list;
        for (double f : sineFrequencies)
            list.push_back ({ std::to_string (static_cast<int> (f)) + " Hz", fadedIn (testsignals::sine (n, f, rate, 0.5, 0.7), rate), 0.5 });
        // The samples of this sine reach only about 0.354 of full scale while its crest is 0.5, so
        // a meter that looked at samples alone would read 3 dB low and fail.
        list.push_back ({ "fs/4 sine 45 degrees off its crests", fadedIn (testsignals::quarterRateSine (n, 0.5f), rate), 0.5 });
        if (! noiseAndMusic)
            return list;
        list.push_back ({ "white noise", fadedIn (testsignals::whiteNoise (n, 0.5f, 1), rate), 0.0 });
        list.push_back ({ "pink noise", fadedIn (testsignals::withPeak (testsignals::pinkNoise (n, 2), 0.5f), rate), 0.0 });
        list.push_back ({ "music-like mix", fadedIn (testsignals::withPeak (testsignals::musicLike (n, rate, 3), 0.5f), rate), 0.0 });
        return list;
    }
}

TEST (Meters, TruePeakReadsAsLibebur128BelowNinetySixKilohertz)
{
    lsp::dsp::init();
    for (double rate : { 44100.0, 48000.0 })
        for (const auto& m : materials (rate, { 100.0, 997.0, 3000.0, 6000.0, 10000.0 }))
        {
            SCOPED_TRACE (m.name + " at " + std::to_string (rate));
            const double ours = ourTruePeakDb (m.signal, rate);
            EXPECT_NEAR (ours, libebur128TruePeakDb (m.signal, rate), 0.05);
            // The filter's history carries across blocks of any size.
            EXPECT_EQ (ourTruePeakDb (m.signal, rate, 1), ours);
            // 37 does not divide the signal: at 48 kHz the last block has 11 samples, so a short
            // tail is covered too. The match must be exact, with no tolerance.
            EXPECT_EQ (ourTruePeakDb (m.signal, rate, 37), ours);
        }
}

// Where libebur128 reads coarsely (two times at 96 kHz and up, crests near
// 20 kHz between its grid points), the meter reads no lower than it and no
// higher than the true peak.
TEST (Meters, TruePeakReadsBetweenLibebur128AndTheTruePeakElsewhere)
{
    lsp::dsp::init();
    // Each entry holds a rate, the sine frequencies, and whether noise and music join them. The
    // quarter-rate sine is part of every entry, whatever the flag says.
    const std::tuple<double, std::vector<double>, bool> cases[] = {
        { 48000.0, { 15000.0, 18000.0, 19000.0, 20000.0 }, false },
        { 96000.0, { 997.0, 10000.0, 20000.0, 30000.0 }, true },
        { 192000.0, { 997.0, 20000.0, 60000.0 }, true },
    };
    for (const auto& [rate, frequencies, noiseAndMusic] : cases)
        for (const auto& m : materials (rate, frequencies, noiseAndMusic))
        {
            SCOPED_TRACE (m.name + " at " + std::to_string (rate));
            const double ours = ourTruePeakDb (m.signal, rate);
            EXPECT_EQ (ourTruePeakDb (m.signal, rate, 50), ours);
            // The upper bound is the known crest for sines. Noise and music have none, so theirs
            // is measured from the signal itself.
            const double truePeak = m.amplitude > 0.0 ? measures::toDb (m.amplitude) : measures::toDb (measures::finePeak (m.signal, 0));
            EXPECT_GE (ours, libebur128TruePeakDb (m.signal, rate) - 0.05);
            EXPECT_LE (ours, truePeak + 0.05);
        }
}

// BS.1770 gives the K-weighting's coefficients at 48 kHz; the filters derived for
// any rate must reproduce them. Checked through the loudness of a tone, which
// the coefficients set, against libebur128 at every rate.
TEST (Meters, ShortTermLoudnessReadsAsLibebur128)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto n = static_cast<size_t> (5.0 * rate);
        const std::pair<std::string, std::vector<std::vector<float>>> signals[] = {
            { "1 kHz tone", { testsignals::sine (n, 1000.0, rate, 0.3), testsignals::sine (n, 1000.0, rate, 0.3, 1.0) } },
            { "40 Hz tone", { testsignals::sine (n, 40.0, rate, 0.5), testsignals::sine (n, 40.0, rate, 0.2) } },
            { "pink noise", { testsignals::pinkNoise (n, 1), testsignals::pinkNoise (n, 2) } },
            { "music-like mix", { testsignals::musicLike (n, rate, 1), testsignals::musicLike (n, rate, 2) } },
        };
        for (const auto& [name, channels] : signals)
        {
            SCOPED_TRACE (name + " at " + std::to_string (rate));
            lsp::dspu::ShortTermLoudness ours;
            ours.prepare (rate);
            auto* reference = ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_S);
            // Rounding keeps a product such as 0.1 x 44100 from losing a sample to truncation. The
            // slot is then 4410 samples, and 50 of them fill the 220500 samples of the signal.
            const auto slot = static_cast<size_t> (std::lround (0.1 * rate));
            std::vector<float> interleaved (2 * slot);
            int compared = 0;
            for (size_t offset = 0; offset + slot <= n; offset += slot)
            {
                ours.process (channels[0].data() + offset, channels[1].data() + offset, slot);
                for (size_t i = 0; i < slot; ++i)
                {
                    // Our meter takes the two channels apart, libebur128 takes them interleaved.
                    // Its length argument counts frames, so slot is passed although the buffer
                    // holds twice as many floats.
                    interleaved[2 * i] = channels[0][offset + i];
                    interleaved[2 * i + 1] = channels[1][offset + i];
                }
                ebur128_add_frames_float (reference, interleaved.data(), slot);
                // Each 100 ms slot must raise exactly one update, and taking it must clear it: the
                // second call has to return false.
                ASSERT_TRUE (ours.take_update());
                ASSERT_FALSE (ours.take_update());

                double expected = 0.0;
                ebur128_loudness_shortterm (reference, &expected);
                // Comparison starts with the first slot, while the 3 s window is still filling.
                // For the first 29 slots both meters must therefore treat the missing part alike.
                ASSERT_NEAR (ours.loudness(), expected, 0.05) << "at " << offset;
                ++compared;
            }
            // Five seconds in steps of 0.1 s make 50 comparisons; fewer would mean that the loop
            // ended early.
            EXPECT_EQ (compared, 50);
            ebur128_destroy (&reference);
        }
    }
}

TEST (Meters, SilenceReadsNoLoudnessAndNoPeak)
{
    lsp::dspu::ShortTermLoudness loudness;
    loudness.prepare (48000.0);
    const std::vector<float> silence (48000, 0.0f);
    loudness.process (silence.data(), silence.data(), silence.size());
    // Zero energy has no finite level, so the reading must be negative infinity rather than some
    // floor value. The sign is checked because isinf accepts both infinities.
    EXPECT_TRUE (std::isinf (loudness.loudness()) && loudness.loudness() < 0.0);

    lsp::dspu::TruePeakMeter peak;
    peak.prepare (48000.0);
    EXPECT_EQ (peak.process (silence.data(), silence.size()), 0.0f);
}
