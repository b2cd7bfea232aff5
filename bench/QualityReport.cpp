// What the limiter does to the sound, measured as an engineer measures it:
// distortion of steady tones in every mode, crest heights, sample and true peak
// (BS.1770 and a finer 16-times reading) against the ceiling, loudness, and the
// differences between host block sizes. Renders through the plug-in's own
// processor as nimbra-render does. Not a test: it prints figures to compare.
#include "AudioMeasures.h"
#include "DemoSignal.h"
#include "OfflineRenderer.h"
#include "Parameters.h"
#include "TestSignals.h"
#include "SidechainReading.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
    using measures::Channels;
    constexpr double kRate = 48000.0;
    constexpr int kBlockSize = 512;

    // An in-memory file for the renderer.
    class ChannelsReader : public juce::AudioFormatReader
    {
    public:
        explicit ChannelsReader (const Channels& sourceToUse)
            : juce::AudioFormatReader (nullptr, "memory"), source (sourceToUse)
        {
            sampleRate = kRate;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            numChannels = static_cast<unsigned> (source.size());
            lengthInSamples = static_cast<juce::int64> (source[0].size());
        }

        bool readSamples (int* const* dest, int numDest, int destOffset, juce::int64 start, int numSamples) override
        {
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;
                    const auto& channel = source[static_cast<size_t> (std::min (c, static_cast<int> (source.size()) - 1))];
                    for (int i = 0; i < numSamples; ++i)
                    {
                        const auto at = start + i;
                        out[i] = at < static_cast<juce::int64> (channel.size()) ? channel[static_cast<size_t> (at)] : 0.0f;
                    }
                }
            return true;
        }

    private:
        const Channels& source;
    };

    using Values = std::map<juce::String, float>;

    Channels render (const Channels& input, const Values& values, int blockSize)
    {
        PluginSetup setup;
        setup.values = values;
        ChannelsReader reader (input);
        Channels output (input.size());
        const auto result = OfflineRenderer (setup, blockSize).render (reader, [&] (const juce::AudioBuffer<float>& block, int n) {
            for (size_t c = 0; c < output.size(); ++c)
                output[c].insert (output[c].end(), block.getReadPointer (static_cast<int> (c)), block.getReadPointer (static_cast<int> (c)) + n);
        });
        if (result.error.isNotEmpty())
        {
            std::fprintf (stderr, "render failed: %s\n", result.error.toRawUTF8());
            std::exit (1);
        }
        return output;
    }


    const char* const kModes[] = { "Modern", "Classic", "Warm", "Punch", "Loud" };

    Values limiting (float gainDb, float ceilingDb, bool air, bool truePeak, int mode = 0)
    {
        return { { Parameters::gainID, gainDb }, { Parameters::ceilingID, ceilingDb }, { Parameters::airID, air ? 1.0f : 0.0f },
                 { Parameters::truePeakID, truePeak ? 1.0f : 0.0f }, { Parameters::modeID, static_cast<float> (mode) } };
    }

    void steadySines (bool truePeak)
    {
        const double frequencies[] = { 60.0, 100.0, 300.0, 440.0, 1000.0, 3000.0 };
        const auto settle = static_cast<size_t> (0.5 * kRate);
        std::printf ("\nSteady sines at 0 dBFS, Gain +8 dB, Ceiling -1 dB, Air off, true peak %s, %d-sample blocks\n",
                     truePeak ? "on" : "off", kBlockSize);
        std::printf ("THD+N dB / crest heights re ceiling, min..median..max dB (%s, from 0.5 s)\n",
                     truePeak ? "as the four-times sidechain reads the output" : "samples");
        std::printf ("%-8s", "mode");
        for (double f : frequencies)
            std::printf (" %22.0f Hz", f);
        std::printf ("\n");

        for (int mode = 0; mode < 5; ++mode)
        {
            std::printf ("%-8s", kModes[mode]);
            for (double f : frequencies)
            {
                const auto tone = testsignals::sine (static_cast<size_t> (3.0 * kRate), f, kRate, 1.0);
                const auto out = render ({ tone, tone }, limiting (8.0f, -1.0f, false, truePeak, mode), kBlockSize);
                const double thdn = measures::distortionDb (out[0], kRate, settle, { f });
                const auto crests = truePeak ? measures::crestHeightsDb (sidechainReading (out[0], kRate), 4 * settle)
                                             : measures::crestHeightsDb (out[0], settle);
                std::printf (" %6.1f / %5.2f..%5.2f..%5.2f", thdn, crests.minDb + 1.0, crests.medianDb + 1.0, crests.maxDb + 1.0);
            }
            std::printf ("\n");
        }
    }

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

    std::vector<Material> materials()
    {
        const auto seconds = [] (double s) { return static_cast<size_t> (s * kRate); };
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
            { "inter-sample-peak bursts, 10 s", { testsignals::interSamplePeakBursts (seconds (10), kRate), testsignals::interSamplePeakBursts (seconds (10), kRate) }, 8.0f, -1.0f, {}, false },
            { "README demo, 8 s", { channel (0), channel (1) }, 0.0f, -0.1f, {}, false },
        };
    }

    double largestSampleDifference (const Channels& a, const Channels& b)
    {
        double largest = 0.0;
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t i = 0; i < a[c].size(); ++i)
                largest = std::max (largest, static_cast<double> (std::fabs (a[c][i] - b[c][i])));
        return largest;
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
        std::printf ("%-32s %7s %6s %9s %20s %7s %7s %7s %7s %19s\n", "material", "drive", "ceil", "THD+N/IMD",
                     "crests min..med..max", "sample", "BS1770", "16x", "LUFS", "64|4096 vs 512: dB");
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
                const auto spread = measures::crestHeightsDb (sidechainReading (out[0], kRate), 4 * settle);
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
            std::printf ("%-32s %+6.0f %+6.1f %9s %20s %+7.2f %+7.2f %+7.2f %7.2f   %.4f (%s)\n", m.name, m.gainDb, ceiling,
                         distortion.c_str(), crests.c_str(), measures::toDb (samplePeak) - ceiling,
                         measures::toDb (measures::bs1770TruePeak (out, kRate, 0)) - ceiling,
                         measures::toDb (measures::finePeak (out, 0)) - ceiling,
                         measures::integratedLoudness (out, kRate, 0), levelDiff, sameness.c_str());
        }
    }
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::printf ("Nimbra True Peak Limiter quality report, %g Hz stereo\n", kRate);
    steadySines (true);
    steadySines (false);
    materialsAtDefaults (true);
    materialsAtDefaults (false);
    return 0;
}
