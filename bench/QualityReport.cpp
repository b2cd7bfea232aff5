// What the limiter does to the sound, measured as an engineer measures it:
// distortion and crest heights of steady tones across the band in every mode,
// low-frequency intermodulation, a kick-and-sub loop, sample and true peak
// (BS.1770 as libebur128 and ffmpeg read it, and a finer 16-times reading)
// against the ceiling on materials and on tones up to 0.47 of the rate, loudness,
// clicks of parameter changes during playback, and the
// differences between host block sizes and start positions. Renders through
// the plug-in's own processor as nimbra-render does. Not a test: it prints
// figures to compare. "--grid" prints the whole grid of tone settings instead,
// "--gain-modulation" only the gain modulation on moving bass and music,
// "--true-peak" only the true peak of the materials and the tones, "--changes"
// only the clicks of parameter changes.
#include "AudioMeasures.h"
#include "DemoSignal.h"
#include "FfmpegTruePeak.h"
#include "GainModulationReport.h"
#include "ParameterChangeReport.h"
#include "QualityRender.h"
#include "TestSignals.h"
#include "TruePeakTones.h"
#include "state/Parameters.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace
{
    using measures::Channels;
    constexpr double kRate = 48000.0;
    constexpr int kBlockSize = 512;
    // Indexed by the same number that is sent as the mode parameter, so the order here decides
    // which mode each printed label stands for.
    const char* const kModes[] = { "Modern", "Classic", "Warm", "Punch", "Loud" };

    // The one-third-octave centres from 20 Hz to 20 kHz.
    const double kThirdOctaves[] = { 20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,   200,
                                     250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                     3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000 };

    using quality::limiting;
    using quality::render;

    // One steady tone through one setting: THD+N, and the crests (as a
    // 16-times reading shows the output in true-peak mode, else samples).
    struct ToneResult
    {
        double thdn;
        measures::Spread crests;
    };

    struct ToneSetting
    {
        int mode;
        float gainDb, lookaheadMs;
        bool truePeak, air;
        int blockSize;
    };

    constexpr float kCeilingDb = -1.0f;

    ToneResult steadyTone (double frequency, const ToneSetting& s)
    {
        const auto settle = static_cast<size_t> (0.5 * kRate);
        const auto tone = testsignals::sine (settle + measures::kDistortionWindow + 2048, frequency, kRate, 1.0);
        const auto out = render ({ tone }, limiting (s.gainDb, kCeilingDb, s.air, s.truePeak, s.mode, s.lookaheadMs), s.blockSize)[0];
        // Over the distortion analysis's window: where the tone is cut at the end, the limiter reacts.
        const size_t end = settle + measures::kDistortionWindow;
        auto crests = s.truePeak ? measures::crestHeightsDb (measures::fineReading (out), 16 * settle, 16 * end)
                                 : measures::crestHeightsDb (out, settle, end);
        crests.minDb -= kCeilingDb;
        crests.medianDb -= kCeilingDb;
        crests.maxDb -= kCeilingDb;
        return { measures::distortionDb (out, kRate, settle, { frequency }), crests };
    }

    // Up to 4 kHz the sample grid, and up to 8 kHz a 16-times reading, meets
    // each crest near its top; above, crests read unevenly under a steady gain.
    bool crestsReadEvenly (double frequency, bool truePeak)
    {
        // Both limits are inclusive. A 4 kHz tone has 12 samples per cycle, so the nearest sample
        // is at most 15 degrees from the crest and reads up to 0.3 dB low. An 8 kHz tone has 24
        // four-times readings per cycle, which cuts that to under 0.1 dB.
        return frequency <= (truePeak ? 8000.0 : 4000.0);
    }

    void bandSweep (bool truePeak)
    {
        std::printf ("\nSteady sines at 0 dBFS across the band, Gain +8 dB, Ceiling -1 dB, Lookahead 5 ms, Air off, true peak %s, %d-sample blocks\n",
                     truePeak ? "on" : "off", kBlockSize);
        std::printf ("THD+N dB / lowest and median crest re ceiling, dB (%s, from 0.5 s)\n",
                     truePeak ? "as a 16-times reading shows the output" : "samples");
        std::printf ("%8s", "Hz");
        for (const char* mode : kModes)
            std::printf (" %20s", mode);
        std::printf ("\n");
        for (double f : kThirdOctaves)
        {
            std::printf ("%8g", f);
            for (int mode = 0; mode < 5; ++mode)
            {
                const auto r = steadyTone (f, { mode, 8.0f, 5.0f, truePeak, false, kBlockSize });
                std::printf (" %6.1f / %5.2f %5.2f", r.thdn, r.crests.minDb, r.crests.medianDb);
            }
            std::printf ("\n");
            std::fflush (stdout);
        }
    }

    // Every tone of the band through every setting of the grid; per setting, the
    // worst figures over the band.
    void toneGrid()
    {
        std::vector<ToneSetting> settings;
        for (int mode = 0; mode < 5; ++mode)
            for (float gain : { 3.0f, 8.0f, 14.0f })
                for (float lookahead : { 2.0f, 5.0f, 20.0f })
                    for (bool truePeak : { true, false })
                        for (bool air : { false, true })
                            for (int block : { 64, 2048 })
                                settings.push_back ({ mode, gain, lookahead, truePeak, air, block });

        struct Row
        {
            double worstThdn = -300.0, worstAt = 0.0;
            double lowestCrest = 0.0, lowestAt = 0.0;
            double worstMedian = 0.0, medianAt = 0.0;
        };
        std::vector<Row> rows (settings.size());
        std::atomic<size_t> next { 0 };
        auto work = [&] {
            for (size_t i = next++; i < settings.size(); i = next++)
            {
                Row row;
                for (double f : kThirdOctaves)
                {
                    const auto r = steadyTone (f, settings[i]);
                    if (r.thdn > row.worstThdn)
                        row.worstThdn = r.thdn, row.worstAt = f;
                    if (! crestsReadEvenly (f, settings[i].truePeak))
                        continue;
                    if (r.crests.minDb < row.lowestCrest)
                        row.lowestCrest = r.crests.minDb, row.lowestAt = f;
                    if (std::fabs (r.crests.medianDb) > std::fabs (row.worstMedian))
                        row.worstMedian = r.crests.medianDb, row.medianAt = f;
                }
                rows[i] = row;
            }
        };
        std::thread helper (work);
        work();
        helper.join();

        std::printf ("\nThe tone grid: sines at 0 dBFS at every third-octave centre from 20 Hz to 20 kHz, Ceiling -1 dB, attack and release at their defaults\n");
        std::printf ("Per setting, over the band: worst THD+N dB (at Hz); lowest crest and the median crest furthest from the ceiling, dB re ceiling (at Hz),\n"
                     "read up to 8 kHz with true peak on (a 16-times reading) and up to 4 kHz with it off (samples)\n");
        std::printf ("%-8s %5s %6s %4s %4s %6s %18s %18s %18s\n", "mode", "gain", "look", "TP", "Air", "block", "worst THD+N", "lowest crest",
                     "worst median");
        for (size_t i = 0; i < settings.size(); ++i)
        {
            const auto& s = settings[i];
            const auto& r = rows[i];
            std::printf ("%-8s %+5.0f %4.0fms %4s %4s %6d %8.1f (%7g) %8.2f (%7g) %8.2f (%7g)\n", kModes[s.mode], s.gainDb, s.lookaheadMs,
                         s.truePeak ? "on" : "off", s.air ? "on" : "off", s.blockSize, r.worstThdn, r.worstAt, r.lowestCrest, r.lowestAt,
                         r.worstMedian, r.medianAt);
        }
    }

    // A bass note under a melody: the gain must not follow the bass, or the
    // melody carries sidebands at the bass frequency's multiples.
    void lowFrequencyIntermodulation()
    {
        const auto settle = static_cast<size_t> (0.5 * kRate);
        const auto signal = testsignals::bassAndMelody (settle + measures::kDistortionWindow + 2048, kRate);
        std::printf ("\n45 Hz + 1 kHz at 4:1, sample peak -6 dBFS, Gain +8 dB, Ceiling -1 dB, Air off, true peak on, %d-sample blocks\n", kBlockSize);
        std::printf ("%-8s %10s %30s\n", "mode", "IMD dB", "largest sideband 1 kHz +-45k Hz (k = 1..5), dB re 1 kHz");
        for (int mode = 0; mode < 5; ++mode)
        {
            const auto out = render ({ signal }, limiting (8.0f, kCeilingDb, false, true, mode), kBlockSize)[0];
            // Entry 0 is the 1 kHz carrier, and the sidebands follow in pairs: 955 and 1045 Hz for
            // k = 1, out to 775 and 1225 Hz for k = 5. The search below relies on this order,
            // starting at 1 and subtracting entry 0 from each level.
            std::vector<double> lines { 1000.0 };
            for (int k = 1; k <= 5; ++k)
            {
                lines.push_back (1000.0 - 45.0 * k);
                lines.push_back (1000.0 + 45.0 * k);
            }
            const auto levels = measures::lineLevelsDb (out, kRate, settle, lines);
            double largest = -300.0, at = 0.0;
            for (size_t i = 1; i < levels.size(); ++i)
                if (levels[i] - levels[0] > largest)
                    largest = levels[i] - levels[0], at = lines[i];
            std::printf ("%-8s %10.1f %22.1f (at %g Hz)\n", kModes[mode], measures::distortionDb (out, kRate, settle, { 45.0, 1000.0 }), largest, at);
        }
    }

    // Gain reduction in dB wherever the input carries it precisely (the output
    // is the input times the input gain times the limiter's gain).
    measures::Spread gainReduction (const std::vector<float>& in, const std::vector<float>& out, float gainDb, size_t start)
    {
        // Needs out to line up with in sample by sample and to be at least as long. With 8 dB of
        // input gain, an input of 0.5 that comes out as 0.5 has a ratio of 0 dB, hence 8 dB of
        // reduction; an output of 0.8 would mean about 3.9 dB.
        std::vector<double> reduction;
        for (size_t i = start; i < in.size(); ++i)
            if (std::fabs (in[i]) > 0.05f)
                reduction.push_back (gainDb - measures::toDb (std::fabs (out[i] / in[i])));
        std::sort (reduction.begin(), reduction.end());
        // Sorting puts the minimum first and the maximum last; with an even count the median is
        // the upper of the two middle values. At least one sample must have passed the level test,
        // because front and back need a non-empty list.
        return { reduction.front(), reduction[reduction.size() / 2], reduction.back() };
    }

    void kickAndSubLoop()
    {
        const auto loop = testsignals::kickAndSub (static_cast<size_t> (10.0 * kRate), kRate);
        std::printf ("\nKick-and-sub loop (a 55 Hz kick with a click every 500 ms over a held 45 Hz sub), 10 s, Gain +8 dB, Ceiling -1 dB,\n"
                     "Air off, true peak on, %d-sample blocks: gain reduction min / median / max dB from 1 s, integrated loudness\n", kBlockSize);
        for (int mode = 0; mode < 5; ++mode)
        {
            // Both channels carry the same loop, so the gain reduction is taken from channel 0
            // alone, while loudness is measured over both channels from the very start.
            const auto out = render ({ loop, loop }, limiting (8.0f, kCeilingDb, false, true, mode), kBlockSize);
            const auto gr = gainReduction (loop, out[0], 8.0f, static_cast<size_t> (kRate));
            std::printf ("%-8s GR %5.2f / %5.2f / %5.2f   %7.2f LUFS\n", kModes[mode], gr.minDb, gr.medianDb, gr.maxDb,
                         measures::integratedLoudness (out, kRate, 0));
        }
    }

    void musicLoudness()
    {
        const auto seconds = static_cast<size_t> (30.0 * kRate);
        // Different seeds give the two channels different material, unlike the kick loop, where
        // both are the same.
        const Channels mix { testsignals::musicLike (seconds, kRate, 1), testsignals::musicLike (seconds, kRate, 2) };
        std::printf ("\nMusic-like mix, 30 s, Gain +8 dB, Ceiling -1 dB, Air on, true peak on: integrated loudness, LUFS\n");
        for (int mode = 0; mode < 5; ++mode)
            std::printf ("%-8s %7.2f\n", kModes[mode], measures::integratedLoudness (render (mix, limiting (8.0f, kCeilingDb, true, true, mode), kBlockSize), kRate, 0));
    }

    // Returns the largest absolute difference on a linear scale, over all channels. The loops are
    // bounded by a, so b needs at least as many channels and samples. Callers treat exactly 0.0 as
    // identical output, so no tolerance is applied.
    double largestSampleDifference (const Channels& a, const Channels& b)
    {
        double largest = 0.0;
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t i = 0; i < a[c].size(); ++i)
                largest = std::max (largest, static_cast<double> (std::fabs (a[c][i] - b[c][i])));
        return largest;
    }

    // The same music started P samples later in the timeline: the output should
    // be the same music started P samples later.
    void startPosition()
    {
        const auto seconds = static_cast<size_t> (6.0 * kRate);
        const Channels mix { testsignals::musicLike (seconds, kRate, 1), testsignals::musicLike (seconds, kRate, 2) };
        std::printf ("\nStart position: music-like mix, 6 s, Gain +8 dB, Ceiling -1 dB, Modern; preceded by P samples of silence,\n"
                     "which are then dropped: largest sample difference from P = 0, dBFS (\"identical\" when bit for bit)\n");
        std::printf ("%-22s", "setting");
        const size_t offsets[] = { 1, 2, 31, 64, 1314, 4800 };
        for (size_t p : offsets)
            std::printf (" %10zu", p);
        std::printf ("\n");
        struct Row { const char* name; bool truePeak, air; };
        for (const auto& row : { Row { "true peak on, Air off", true, false }, Row { "true peak off, Air off", false, false },
                                 Row { "true peak on, Air on", true, true } })
        {
            const auto values = limiting (8.0f, kCeilingDb, row.air, row.truePeak);
            // The P = 0 render, made once per setting and compared with each delayed one.
            const auto reference = render (mix, values, kBlockSize);
            std::printf ("%-22s", row.name);
            for (size_t p : offsets)
            {
                Channels late = mix;
                // The silence goes in front without cutting the end, so the delayed input is P
                // samples longer than the mix.
                for (auto& channel : late)
                    channel.insert (channel.begin(), p, 0.0f);
                auto out = render (late, values, kBlockSize);
                for (auto& channel : out)
                    channel.erase (channel.begin(), channel.begin() + static_cast<std::ptrdiff_t> (p));
                const double difference = largestSampleDifference (out, reference);
                if (difference == 0.0)
                    std::printf (" %10s", "identical");
                else
                    std::printf (" %10.1f", measures::toDb (difference));
            }
            std::printf ("\n");
        }
    }

    // One row of the materials table: a signal, the drive and ceiling it is rendered with, and
    // which measurements make sense for it.
    struct Material
    {
        const char* name;
        Channels signal;
        float gainDb;
        float ceilingDb;
        // Tones whose distortion is read; none for noise and music.
        std::vector<double> tones;
        // Crest heights are read for tones only.
        bool crests;
    };

    // Builds every signal anew on each call. The seeds are fixed, and noise and music get a
    // different one per channel, whereas tones, bursts and the kick loop put the same signal on
    // both.
    std::vector<Material> materials()
    {
        const auto seconds = [] (double s) { return static_cast<size_t> (s * kRate); };
        // Amplitudes of 0.8 and 0.2 give the 4:1 ratio and keep the sum within 1.0.
        auto twoTone = testsignals::sine (seconds (3), 60.0, kRate, 0.8);
        const auto high = testsignals::sine (seconds (3), 7000.0, kRate, 0.2);
        for (size_t i = 0; i < twoTone.size(); ++i)
            twoTone[i] += high[i];
        const auto rising = testsignals::risingSine (seconds (3), 1000.0, kRate, 12.0);
        const auto sine = testsignals::sine (seconds (3), 1000.0, kRate, 1.0);
        const auto demo = makeDemoSignal (kRate, 8.0);
        const auto channel = [&demo] (int c) { return std::vector<float> (demo.getReadPointer (c), demo.getReadPointer (c) + demo.getNumSamples()); };

        return {
            { "sine 1 kHz", { sine, sine }, 8.0f, -1.0f, { 1000.0 }, true },
            { "SMPTE IMD 60 Hz + 7 kHz 4:1", { twoTone, twoTone }, 8.0f, -1.0f, { 60.0, 7000.0 }, false },
            { "1 kHz rising 12 dB over 3 s", { rising, rising }, 8.0f, -1.0f, { 1000.0 }, true },
            { "pink noise, 30 s", { testsignals::pinkNoise (seconds (30), 1), testsignals::pinkNoise (seconds (30), 2) }, 8.0f, -1.0f, {}, false },
            { "white noise -12 dBFS, 30 s", { testsignals::whiteNoise (seconds (30), 0.25f, 3), testsignals::whiteNoise (seconds (30), 0.25f, 4) }, 20.0f, -1.0f, {}, false },
            { "music-like mix, 30 s", { testsignals::musicLike (seconds (30), kRate, 1), testsignals::musicLike (seconds (30), kRate, 2) }, 8.0f, -1.0f, {}, false },
            { "kick-and-sub loop, 10 s", { testsignals::kickAndSub (seconds (10), kRate), testsignals::kickAndSub (seconds (10), kRate) }, 8.0f, -1.0f, {}, false },
            { "inter-sample-peak bursts, 10 s", { testsignals::interSamplePeakBursts (seconds (10), kRate), testsignals::interSamplePeakBursts (seconds (10), kRate) }, 8.0f, -1.0f, {}, false },
            { "README demo, 8 s", { channel (0), channel (1) }, 0.0f, -0.1f, {}, false },
        };
    }

    double largestLevelDifference (const Channels& a, const Channels& b)
    {
        double largest = 0.0;
        for (size_t c = 0; c < a.size(); ++c)
            largest = std::max (largest, measures::largestLevelDifferenceDb (a[c], b[c], 0, static_cast<size_t> (0.4 * kRate)));
        return largest;
    }

    void materialsAtDefaults (bool air)
    {
        const auto settle = static_cast<size_t> (0.5 * kRate);
        std::printf ("\nMaterials, Modern, true peak on, Air %s, other controls at their defaults; peaks re ceiling (dB)\n", air ? "on" : "off");
        std::printf ("%-32s %7s %6s %9s %20s %7s %10s %7s %7s %7s %19s\n", "material", "drive", "ceil", "THD+N/IMD",
                     "crests min..med..max", "sample", "libebur128", "ffmpeg", "16x", "LUFS", "64|4096 vs 512: dB");
        for (const auto& m : materials())
        {
            const auto values = limiting (m.gainDb, m.ceilingDb, air, true);
            const auto out = render (m.signal, values, kBlockSize);
            const double ceiling = m.ceilingDb;

            std::string distortion = "-", crests = "-";
            if (! m.tones.empty())
                distortion = juce::String (measures::distortionDb (out[0], kRate, settle, m.tones), 1).toStdString();
            if (m.crests)
            {
                const auto spread = measures::crestHeightsDb (measures::fineReading (out[0]), 16 * settle);
                char text[64];
                std::snprintf (text, sizeof text, "%.2f..%.2f..%.2f", spread.minDb - ceiling, spread.medianDb - ceiling, spread.maxDb - ceiling);
                crests = text;
            }

            double samplePeak = 0.0;
            for (const auto& channel : out)
                samplePeak = std::max (samplePeak, static_cast<double> (testsignals::peak (channel)));

            const auto small = render (m.signal, values, 64);
            const auto large = render (m.signal, values, 4096);
            const double levelDiff = std::max (largestLevelDifference (small, out), largestLevelDifference (large, out));
            const double sampleDiff = std::max (largestSampleDifference (small, out), largestSampleDifference (large, out));

            const std::string sameness = sampleDiff == 0.0 ? "identical"
                                                           : "samples " + juce::String (measures::toDb (sampleDiff), 1).toStdString() + " dBFS";
            std::string ffmpeg = "-";
            if (const auto peak = quality::ffmpegTruePeak (out, kRate))
                ffmpeg = juce::String (measures::toDb (*peak) - ceiling, 3).toStdString();
            std::printf ("%-32s %+6.0f %+6.1f %9s %20s %+7.2f %+10.3f %7s %+7.3f %7.2f   %.4f (%s)\n", m.name, m.gainDb, ceiling,
                         distortion.c_str(), crests.c_str(), measures::toDb (samplePeak) - ceiling,
                         measures::toDb (measures::bs1770TruePeak (out, kRate, 0)) - ceiling, ffmpeg.c_str(),
                         measures::toDb (measures::finePeak (out, 0)) - ceiling,
                         measures::integratedLoudness (out, kRate, 0), levelDiff, sameness.c_str());
        }
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const bool grid = argc > 1 && std::strcmp (argv[1], "--grid") == 0;
    const bool modulationOnly = argc > 1 && std::strcmp (argv[1], "--gain-modulation") == 0;
    const bool truePeakOnly = argc > 1 && std::strcmp (argv[1], "--true-peak") == 0;
    if (argc > 1 && std::strcmp (argv[1], "--changes") == 0)
    {
        quality::printParameterChanges();
        return 0;
    }
    std::printf ("Nimbra True Peak Limiter quality report, %g Hz\n", kRate);
    if (grid)
    {
        toneGrid();
        return 0;
    }
    if (truePeakOnly)
    {
        materialsAtDefaults (true);
        materialsAtDefaults (false);
        quality::printTruePeakTones();
        return 0;
    }
    if (! modulationOnly)
    {
        bandSweep (true);
        bandSweep (false);
        lowFrequencyIntermodulation();
        kickAndSubLoop();
        musicLoudness();
        startPosition();
        materialsAtDefaults (true);
        materialsAtDefaults (false);
        quality::printTruePeakTones();
        quality::printParameterChanges();
    }
    quality::printMovingBass();
    quality::printMusicLikeModulation();
    quality::printRealMusicModulation();
    return 0;
}
