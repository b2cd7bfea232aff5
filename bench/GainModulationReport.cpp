/*
 * Renders test signals through the limiter in five modes and prints how much its gain modulates
 * each one, beside the same figure for x42-dpl. The three public functions differ in their input:
 * synthetic bass cases, a generated stereo mix, and excerpts decoded from an installed music
 * package. The last two share one comparison, which adds loudness and a second render at matched
 * loudness. An empty result from the peer means there is nothing to compare with, and the tables
 * are then printed without its figures.
 */
#include "GainModulationReport.h"

#include "InputFile.h"
#include "MovingBass.h"
#include "PeerLimiter.h"
#include "QualityRender.h"
#include "TestSignals.h"
#include "state/Parameters.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace quality
{
    namespace
    {
        // A name's position is the mode number handed to limiting. The loops below count from 0 to
        // 4 by hand, so the list and those loops have to change together.
        const char* const kModes[] = { "Modern", "Classic", "Warm", "Punch", "Loud" };
        constexpr float kGainDb = 8.0f;
        constexpr float kCeilingDb = -1.0f;

        // Read from 1 s to a quarter second before the end, as the moving-bass table is.
        double modulationDb (const Channels& in, const Channels& out, double rate, float gainDb)
        {
            // The output is compared with the input after Gain, so the input is driven first: +8
            // dB is a factor of about 2.51.
            const float drive = std::pow (10.0f, gainDb / 20.0f);
            Channels driven;
            for (const auto& c : in)
                driven.push_back (testsignals::scaled (c, drive));
            // At 48 kHz this reads from sample 48000 to 12000 samples before the end, so the input
            // has to last longer than 1.25 s.
            return measures::gainModulationDb (driven, out, rate, static_cast<size_t> (rate), in[0].size() - static_cast<size_t> (rate / 4));
        }

        // The peer's figure, or a dash when it is not installed.
        std::string peerFigure (const Channels& input, const Channels& theirs, double rate)
        {
            // Nine characters, as wide as the formatted number below, so the limit column stays in
            // line.
            if (theirs.empty())
                return "        -";
            char text[32];
            std::snprintf (text, sizeof text, "%9.1f", modulationDb (input, theirs, rate, kGainDb));
            return text;
        }

        void movingBassAt (double rate)
        {
            std::printf ("\n%g kHz: gain modulation, dB (the limit the tests hold each case to in brackets, for \"Modern\")\n", rate / 1000.0);
            std::printf ("%-36s", "signal");
            for (const char* mode : kModes)
                std::printf (" %9s", mode);
            std::printf (" %9s %9s\n", "x42-dpl", "limit");
            for (const auto& c : movingbass::cases())
            {
                const Channels input { c.make (rate) };
                std::printf ("%-36s", c.name.c_str());
                for (int mode = 0; mode < 5; ++mode)
                {
                    const auto out = render (input, limiting (kGainDb, kCeilingDb, false, true, mode), 512, rate);
                    std::printf (" %9.1f", modulationDb (input, out, rate, kGainDb));
                }
                std::printf (" %s %9.1f\n", peerFigure (input, peer::limit (input, rate, {}), rate).c_str(), movingbass::limitDb (c, true));
                // Flushed after each row, so finished rows show while the next case renders.
                std::fflush (stdout);
            }
        }

        void printModeHeader (const char* first)
        {
            std::printf ("%-40s", first);
            for (const char* mode : kModes)
                std::printf (" %15s", mode);
            std::printf ("\n");
        }

        // Each mode at Gain +8 dB (its gain modulation, and its loudness against the
        // peer's), and at the Gain that gives the peer's loudness.
        void modulationAgainstThePeer (const char* name, const Channels& input, double rate)
        {
            const auto theirs = peer::limit (input, rate, {});
            if (theirs.empty())
            {
                // With no peer there is no loudness to match, so one row gives the absolute LUFS
                // instead of a difference, and the second row is left out.
                std::printf ("%-40s", (std::string (name) + ", Gain +8 dB: dB, LUFS").c_str());
                for (int mode = 0; mode < 5; ++mode)
                {
                    const auto out = render (input, limiting (kGainDb, kCeilingDb, false, true, mode), 512, rate);
                    std::printf ("  %6.1f %6.2f", modulationDb (input, out, rate, kGainDb), measures::integratedLoudness (out, rate, 0));
                }
                std::printf ("\n");
                return;
            }

            // Read over the whole output from sample 0, as for the limiter's own renders below, so
            // that the two loudness figures can be subtracted.
            const double theirLufs = measures::integratedLoudness (theirs, rate, 0);
            // The peer's own ceiling is looser: its loudness includes what it lets through.
            std::printf ("%s: x42-dpl %.1f dB at %.2f LUFS, true peak %+.2f dB re the ceiling (16x)\n", name,
                         modulationDb (input, theirs, rate, kGainDb), theirLufs, measures::toDb (measures::finePeak (theirs, 0)) - kCeilingDb);
            // Both rows are built up side by side, because each mode yields one figure for each of
            // them. Padding the labels to 40 characters starts the figures of both at the same
            // column.
            std::string atGain = "  Gain +8 dB: dB (LU re x42-dpl)", atLoudness = "  at x42-dpl's loudness: dB (Gain)";
            atGain.resize (40, ' ');
            atLoudness.resize (40, ' ');
            for (int mode = 0; mode < 5; ++mode)
            {
                auto values = limiting (kGainDb, kCeilingDb, false, true, mode);
                const auto out = render (input, values, 512, rate);
                char text[64];
                // Positive means louder than the peer: -8.50 LUFS against -9.00 prints +0.50.
                std::snprintf (text, sizeof text, " %6.1f (%+5.2f)", modulationDb (input, out, rate, kGainDb),
                               measures::integratedLoudness (out, rate, 0) - theirLufs);
                atGain += text;
                // The Gain at which this mode reaches the peer's loudness. Modulation tends to
                // grow with drive, so only figures at equal loudness compare the limiters fairly.
                const float matched = gainForLoudness (input, values, rate, theirLufs);
                values[Parameters::gainID] = matched;
                // The reference is driven by matched, not by kGainDb, because it must carry the
                // same Gain as this render.
                std::snprintf (text, sizeof text, " %6.1f (%+5.1f)", modulationDb (input, render (input, values, 512, rate), rate, matched), matched);
                atLoudness += text;
            }
            std::printf ("%s\n%s\n", atGain.c_str(), atLoudness.c_str());
            std::fflush (stdout);
        }

        // One passage to cut: the track's file name without folder or extension, and where the
        // passage starts.
        struct Excerpt
        {
            const char* track;
            double startSeconds;
        };

        // 30 s from a track of the package, at a sample peak of -0.1 dBFS; empty when missing.
        Channels excerpt (juce::ZipFile& archive, const Excerpt& e, double& rate)
        {
            // The track "infight" is looked up as sound/cdtracks/infight.ogg.
            const auto* entry = archive.getEntry (juce::String ("sound/cdtracks/") + e.track + ".ogg");
            if (entry == nullptr)
                return {};
            std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (*entry));
            juce::MemoryBlock bytes;
            if (stream == nullptr || stream->readIntoMemoryBlock (bytes) == 0)
                return {};
            const auto file = openInputData (std::move (bytes), e.track);
            if (file.reader == nullptr)
                return {};
            // The caller's rate is set only once the track has opened. Everything after runs at
            // the track's own rate, without resampling: at 44100 Hz a start of 185 s is sample
            // 8158500.
            rate = file.reader->sampleRate;
            const auto start = static_cast<juce::int64> (e.startSeconds * rate);
            const auto length = static_cast<int> (30.0 * rate);
            juce::AudioBuffer<float> buffer (static_cast<int> (file.reader->numChannels), length);
            file.reader->read (&buffer, 0, length, start, true, true);
            Channels channels;
            // One peak is taken across all channels and one factor applied to them, which keeps
            // the stereo balance: with channel peaks of 0.5 and 0.8, both are scaled by kPeak /
            // 0.8.
            float peak = 0.0f;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + length);
                peak = std::max (peak, testsignals::peak (channels.back()));
            }
            for (auto& c : channels)
                c = testsignals::scaled (c, movingbass::kPeak / peak);
            return channels;
        }
    }

    void printMovingBass()
    {
        std::printf ("\nMoving bass: how much the gain modulates the waveform faster than 20 Hz (the share of the output, dB, that is\n"
                     "not the input times a gain smoothed over 1/20 s), sample peak -0.1 dBFS, Gain +8 dB, Ceiling -1 dB, true peak on,\n"
                     "Air off, 512-sample blocks, mono; x42-dpl (true peak on, its defaults otherwise) where installed\n");
        for (double rate : { 48000.0, 44100.0, 96000.0 })
            movingBassAt (rate);
    }

    void printMusicLikeModulation()
    {
        constexpr double rate = 48000.0;
        // This is a number of samples, in spite of its name: 30 s at 48 kHz is 1440000.
        const auto seconds = static_cast<size_t> (30.0 * rate);
        // Different seeds make the two channels differ, and each is brought to the peak on its
        // own.
        const Channels mix { testsignals::withPeak (testsignals::musicLike (seconds, rate, 1), movingbass::kPeak),
                             testsignals::withPeak (testsignals::musicLike (seconds, rate, 2), movingbass::kPeak) };
        std::printf ("\nMusic-like mix, 30 s, sample peak -0.1 dBFS, Ceiling -1 dB, true peak on, Air off: gain modulation per mode at\n"
                     "Gain +8 dB with its loudness against x42-dpl's, and at the Gain that matches x42-dpl's loudness (where installed)\n");
        printModeHeader ("");
        modulationAgainstThePeer ("music-like mix", mix, rate);
    }

    void printRealMusicModulation()
    {
        const juce::File package ("/usr/share/games/nexuiz/data/music.pk3");
        if (! package.existsAsFile())
        {
            std::printf ("\nReal music: Debian's nexuiz-music is not installed (scripts/quality.sh installs it)\n");
            return;
        }
        juce::ZipFile archive (package);
        std::printf ("\nReal music, bass- and drum-heavy: 30 s excerpts of Debian's nexuiz-music, sample peak -0.1 dBFS, Ceiling -1 dB,\n"
                     "true peak on, Air off: gain modulation per mode at Gain +8 dB with its loudness against x42-dpl's, and at the Gain\n"
                     "that matches x42-dpl's loudness (where installed)\n");
        printModeHeader ("");
        const Excerpt excerpts[] = { { "chaos-fog", 185 }, { "infight", 270 }, { "breakdown-easy", 80 },
                                     { "sixtyfour_revisited", 145 }, { "thru-the-mirror", 115 } };
        for (const auto& e : excerpts)
        {
            // Only a starting value: excerpt replaces it with the track's rate whenever it returns
            // audio.
            double rate = 44100.0;
            const auto input = excerpt (archive, e, rate);
            // A missing or unreadable track costs only its own row; the rest still run.
            if (input.empty())
                std::printf ("%-22s (not in the package)\n", e.track);
            else
                modulationAgainstThePeer (e.track, input, rate);
        }
    }
}
