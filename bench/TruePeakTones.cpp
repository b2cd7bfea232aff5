/*
 * Renders steady tones through the limiter and prints how far each output's true peak lies from
 * the ceiling by three readings. printTruePeakTones first shows what the readings make of
 * unlimited sines, a baseline for their own error. It then lists the settings, lets two threads
 * take indices from a shared counter and store each result of read at its own index, and prints
 * after the join, in list order. A row holds the extremes over its tones, the last line the
 * extremes over the rows.
 */
#include "TruePeakTones.h"

#include "FfmpegTruePeak.h"
#include "QualityRender.h"
#include "TestSignals.h"
#include "state/Parameters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace quality
{
    namespace
    {
        constexpr float kGainDb = 8.0f;
        constexpr float kCeilingDb = -1.0f;
        // Indexed by Setting::mode, so the order must follow the mode parameter's values and the
        // length must match the mode loop in printTruePeakTones.
        const char* const kModes[] = { "Modern", "Classic", "Warm", "Punch", "Loud" };

        struct Tone
        {
            double frequency, second;
        };

        // Sines from 1 kHz to 0.47 of the rate, and two tones at 0.44 and 0.46 of it.
        std::vector<Tone> tonesFor (double rate)
        {
            std::vector<Tone> tones;
            // The bound is 19845 Hz at 44.1 kHz, which drops the 20 kHz tone; at 48 and 96 kHz all
            // five stay.
            for (double f : { 1000.0, 5000.0, 10000.0, 15000.0, 20000.0 })
                if (f < 0.45 * rate)
                    tones.push_back ({ f, 0.0 });
            tones.push_back ({ 0.45 * rate, 0.0 });
            tones.push_back ({ 0.47 * rate, 0.0 });
            tones.push_back ({ 0.44 * rate, 0.46 * rate });
            return tones;
        }

        struct Setting
        {
            double rate;
            float lookaheadMs;
            int mode;
            float attack, release;
        };

        // Worst over the tones, dB re ceiling; the lowest crest of the tones
        // under 8 kHz, where a 16-times reading meets each crest near its top.
        struct Readings
        {
            // The start values lie far outside the expected readings, so the first tone replaces
            // them. fineAt belongs to fine alone; the other fields may come from other tones.
            double fine = -300.0, fineAt = 0.0, libebur128 = -300.0, ffmpeg = -300.0, lowestCrest = 300.0;
            // One missing ffmpeg reading clears this for the whole setting, and the table then
            // prints a dash instead of a maximum over part of the tones.
            bool ffmpegRead = true;
        };

        Readings read (const Setting& s)
        {
            auto values = limiting (kGainDb, kCeilingDb, false, true, s.mode, s.lookaheadMs);
            values[Parameters::attackID] = s.attack;
            values[Parameters::releaseID] = s.release;
            // As many samples as the rate make 1 s. Crests are read from 0.5 s to 0.9 s, clear of
            // the limiter's onset and the signal's end: samples 24000 to 43200 at 48 kHz.
            const auto n = static_cast<size_t> (s.rate);
            const auto settle = n / 2, end = 9 * n / 10;

            Readings r;
            for (const auto& tone : tonesFor (s.rate))
            {
                const auto signal = tone.second > 0.0 ? testsignals::twoTone (n, tone.frequency, tone.second, s.rate)
                                                      : testsignals::sine (n, tone.frequency, s.rate, 1.0);
                const auto out = render ({ signal }, values, 512, s.rate);
                // Relative to the ceiling, positive means over it: a peak of -0.9 dBFS against -1
                // dB gives +0.1.
                const double fine = measures::toDb (measures::finePeak (out, 0)) - kCeilingDb;
                if (fine > r.fine)
                    r.fine = fine, r.fineAt = tone.frequency;
                r.libebur128 = std::max (r.libebur128, measures::toDb (measures::bs1770TruePeak (out, s.rate, 0)) - kCeilingDb);
                if (const auto peak = ffmpegTruePeak (out, s.rate))
                    r.ffmpeg = std::max (r.ffmpeg, measures::toDb (*peak) - kCeilingDb);
                else
                    r.ffmpegRead = false;
                // The fine reading is indexed at 16 times the rate, hence the scaled window:
                // 384000 to 691200 at 48 kHz. Of the tones, 1 and 5 kHz pass this test.
                if (tone.second == 0.0 && tone.frequency <= 8000.0)
                    r.lowestCrest = std::min (r.lowestCrest, measures::crestHeightsDb (measures::fineReading (out[0]), 16 * settle, 16 * end).minDb
                                                                 - kCeilingDb);
            }
            return r;
        }

        // What each reading makes of sines that nothing limited: a faithful
        // reconstruction reads their amplitude.
        void printPlainSineReadings()
        {
            std::printf ("\nThe readings themselves: plain sines at -6 dBFS, 1 s, nothing limited; true peak re amplitude, dB\n");
            std::printf ("%7s %7s %8s %10s %8s\n", "rate", "Hz", "16x", "libebur128", "ffmpeg");
            for (double rate : { 44100.0, 48000.0, 96000.0 })
                for (double f : { 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
                {
                    // Faded in over 20 ms, so that no reading sees a step.
                    measures::Channels sine { testsignals::sine (static_cast<size_t> (rate), f, rate, 0.5, 0.3) };
                    // 882 samples at 44.1 kHz. The weight rises from 0 at the first sample through
                    // 0.5 at sample 441, and the samples after the fade keep their full amplitude.
                    const auto fade = static_cast<size_t> (0.02 * rate);
                    for (size_t i = 0; i < fade; ++i)
                        sine[0][i] *= static_cast<float> (0.5 - 0.5 * std::cos (3.14159265358979 * static_cast<double> (i) / static_cast<double> (fade)));
                    const double amplitude = measures::toDb (0.5);
                    char ffmpeg[16] = "-";
                    if (const auto peak = ffmpegTruePeak (sine, rate))
                        std::snprintf (ffmpeg, sizeof ffmpeg, "%+.3f", measures::toDb (*peak) - amplitude);
                    std::printf ("%7g %7g %+8.3f %+10.3f %8s\n", rate, f, measures::toDb (measures::finePeak (sine, 0)) - amplitude,
                                 measures::toDb (measures::bs1770TruePeak (sine, rate, 0)) - amplitude, ffmpeg);
                }
        }
    }

    void printTruePeakTones()
    {
        printPlainSineReadings();

        std::vector<Setting> settings;
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (float lookahead : { 2.0f, 5.0f, 20.0f })
                for (int mode = 0; mode < 5; ++mode)
                    for (float timing : { 100.0f, 10.0f, 1.0f })
                        settings.push_back ({ rate, lookahead, mode, timing, timing });

        // Sized before the threads start, so no element moves while they write. The atomic counter
        // hands out each index once, so no two threads write the same element.
        std::vector<Readings> rows (settings.size());
        std::atomic<size_t> next { 0 };
        auto work = [&] {
            for (size_t i = next++; i < settings.size(); i = next++)
                rows[i] = read (settings[i]);
        };
        // The calling thread works too, so two calls of read can overlap and whatever it calls
        // must allow that. The join must come before rows is read.
        std::thread helper (work);
        work();
        helper.join();

        std::printf ("\nTrue peak on tones: sines at 0 dBFS from 1 kHz to 0.47 of the rate and two tones at 0.44 and 0.46 of it (-6 dBFS each),\n"
                     "1 s each, Gain %+.0f dB, Ceiling %.0f dB, Air off, true peak on, 512-sample blocks. Per setting, the highest true peak\n"
                     "over the tones, dB re ceiling: by the 16-times reading (at Hz), libebur128 and ffmpeg's ebur128 filter; and the lowest\n"
                     "crest of the tones up to 8 kHz from 0.5 s (16-times reading)\n", kGainDb, kCeilingDb);
        std::printf ("%7s %5s %-8s %8s %18s %10s %8s %12s\n", "rate", "look", "mode", "att/rel", "16x (at Hz)", "libebur128", "ffmpeg",
                     "crest <8k");
        Readings worst;
        for (size_t i = 0; i < settings.size(); ++i)
        {
            const auto& s = settings[i];
            const auto& r = rows[i];
            char ffmpeg[16] = "-";
            if (r.ffmpegRead)
                std::snprintf (ffmpeg, sizeof ffmpeg, "%+.3f", r.ffmpeg);
            std::printf ("%7g %3.0fms %-8s %3.0f/%3.0f%% %+8.3f (%7.0f) %+10.3f %8s %+12.3f\n", s.rate, s.lookaheadMs, kModes[s.mode], s.attack,
                         s.release, r.fine, r.fineAt, r.libebur128, ffmpeg, r.lowestCrest);
            // worst.fineAt names the tone and moves only together with worst.fine; the other
            // extremes are taken on their own and can stem from different settings.
            if (r.fine > worst.fine)
                worst.fine = r.fine, worst.fineAt = r.fineAt;
            worst.libebur128 = std::max (worst.libebur128, r.libebur128);
            worst.ffmpeg = std::max (worst.ffmpeg, r.ffmpeg);
            worst.ffmpegRead = worst.ffmpegRead && r.ffmpegRead;
            worst.lowestCrest = std::min (worst.lowestCrest, r.lowestCrest);
        }
        char ffmpeg[16] = "-";
        if (worst.ffmpegRead)
            std::snprintf (ffmpeg, sizeof ffmpeg, "%+.3f", worst.ffmpeg);
        std::printf ("%-30s %+8.3f (%7.0f) %+10.3f %8s %+12.3f\n", "worst", worst.fine, worst.fineAt, worst.libebur128, ffmpeg, worst.lowestCrest);
    }
}
