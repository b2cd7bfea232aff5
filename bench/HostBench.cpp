// The plug-in's cost as a host sees it: the built VST3 and LV2 bundles loaded
// through JUCE's hosting classes, a music-like mix and an excerpt of real music
// driven 8 dB into a -1 dB ceiling, CPU time of processBlock per second of
// stereo audio, beside x42-dpl (true peak on) where it is installed. Every
// plug-in runs with denormals flushed, as a DAW's audio thread runs them (the
// peer does not flush them itself, and crawls through them in fades otherwise).
// Rounds run every configuration in turn, so that the machine's drift falls on
// all of them alike; the report gives medians.
#include "HostedBundles.h"
#include "TestSignals.h"

#include <sndfile.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
    constexpr double kSeconds = 10.0;
    constexpr int kRounds = 5;

    double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
    }

    void setByName (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                parameter->setValueNotifyingHost (normalised);
    }

    struct Configuration
    {
        std::string name;
        HostedKind kind;
        bool air;
        int blockSize;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::vector<double> msPerSecond;

        double median() const
        {
            auto sorted = msPerSecond;
            std::sort (sorted.begin(), sorted.end());
            return sorted[sorted.size() / 2];
        }
    };

    // Runs the whole signal through once and returns ms of CPU per second of audio.
    double run (Configuration& c, const juce::AudioBuffer<float>& signal)
    {
        const juce::ScopedNoDenormals asADawRunsIt;
        juce::AudioBuffer<float> block (2, c.blockSize);
        juce::MidiBuffer midi;
        double cpu = 0.0;
        for (int offset = 0; offset + c.blockSize <= signal.getNumSamples(); offset += c.blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, signal, ch, offset, c.blockSize);
            const double start = threadCpuSeconds();
            c.plugin->processBlock (block, midi);
            cpu += threadCpuSeconds() - start;
            midi.clear();
        }
        return 1000.0 * cpu / kSeconds;
    }

    struct Material
    {
        std::string name;
        double rate;
        juce::AudioBuffer<float> signal;
    };

    Material musicLikeMix()
    {
        constexpr double rate = 48000.0;
        const auto n = static_cast<size_t> (rate * kSeconds);
        const auto left = testsignals::musicLike (n, rate, 1);
        const auto right = testsignals::musicLike (n, rate, 2);
        juce::AudioBuffer<float> signal (2, static_cast<int> (n));
        signal.copyFrom (0, 0, left.data(), static_cast<int> (n));
        signal.copyFrom (1, 0, right.data(), static_cast<int> (n));
        return { "music-like mix", rate, std::move (signal) };
    }

    // Ten seconds of bass- and drum-heavy music from Debian's nexuiz-music, at
    // its own rate and a sample peak of -0.1 dBFS; none when not installed.
    std::optional<Material> realMusic()
    {
        juce::ZipFile archive (juce::File ("/usr/share/games/nexuiz/data/music.pk3"));
        const auto* entry = archive.getEntry ("sound/cdtracks/chaos-fog.ogg");
        if (entry == nullptr)
            return std::nullopt;
        const auto track = juce::File::createTempFile (".ogg");
        {
            std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (*entry));
            juce::FileOutputStream out (track);
            if (in == nullptr || ! out.openedOk())
                return std::nullopt;
            out.writeFromInputStream (*in, -1);
        }
        SF_INFO info {};
        SNDFILE* file = sf_open (track.getFullPathName().toRawUTF8(), SFM_READ, &info);
        std::optional<Material> material;
        if (file != nullptr && info.channels == 2 && sf_seek (file, static_cast<sf_count_t> (185 * info.samplerate), SEEK_SET) >= 0)
        {
            const auto n = static_cast<int> (kSeconds * info.samplerate);
            std::vector<float> interleaved (static_cast<size_t> (2 * n), 0.0f);
            sf_readf_float (file, interleaved.data(), n);
            juce::AudioBuffer<float> signal (2, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    signal.setSample (c, i, interleaved[static_cast<size_t> (2 * i + c)]);
            signal.applyGain (0.98855f / std::max (signal.getMagnitude (0, n), 1e-9f));
            material = Material { "real music (chaos-fog)", static_cast<double> (info.samplerate), std::move (signal) };
        }
        if (file != nullptr)
            sf_close (file);
        track.deleteFile();
        return material;
    }
}

int measure (const Material& material)
{
    const double kRate = material.rate;
    const auto& signal = material.signal;

    std::vector<Configuration> configurations;
    // Parameters are set once prepared: an LV2 host re-creates the instance when
    // it prepares, from ports the values would not yet have reached.
    const auto add = [&] (Configuration c, const std::function<void (juce::AudioPluginInstance&)>& setUp) {
        if (c.plugin == nullptr)
            return false;
        c.plugin->setRateAndBufferSizeDetails (kRate, c.blockSize);
        c.plugin->prepareToPlay (kRate, c.blockSize);
        setUp (*c.plugin);
        run (c, signal); // warm up; LV2 plug-ins take parameters while they run
        configurations.push_back (std::move (c));
        return true;
    };
    for (int blockSize : { 64, 512 })
    {
        for (HostedKind kind : { HostedKind::Lv2, HostedKind::Vst3 })
            for (bool air : { true, false })
            {
                Configuration c { std::string (kind == HostedKind::Vst3 ? "VST3" : "LV2 ") + (air ? "  defaults (true peak, Air)" : "  true peak, Air off        "),
                                  kind, air, blockSize, loadHosted (kind, kRate, blockSize), {} };
                const auto setUp = [air] (juce::AudioPluginInstance& plugin) {
                    // Gain +8 dB and Ceiling -1 dB on their -24..24 and -24..0 ranges.
                    setByName (plugin, "Gain", 32.0f / 48.0f);
                    setByName (plugin, "Ceiling", 23.0f / 24.0f);
                    setByName (plugin, "Air", air ? 1.0f : 0.0f);
                };
                if (! add (std::move (c), setUp))
                {
                    std::fprintf (stderr, "could not load the %s bundle\n", kind == HostedKind::Vst3 ? "VST3" : "LV2");
                    return 1;
                }
            }

        Configuration peer { "x42-dpl (LV2), true peak", HostedKind::Peer, false, blockSize, loadHosted (HostedKind::Peer, kRate, blockSize), {} };
        const auto setUpPeer = [] (juce::AudioPluginInstance& plugin) {
            // Input Gain +8 dB on -10..30, Threshold -1 dB on -10..0, True Peak on.
            setByName (plugin, "Input Gain", 18.0f / 40.0f);
            setByName (plugin, "Threshold", 0.9f);
            setByName (plugin, "True Peak", 1.0f);
        };
        if (! add (std::move (peer), setUpPeer))
            std::fprintf (stderr, "x42-dpl is not installed (Debian's x42-plugins): no comparison\n");
        else if (blockSize == 64)
        {
            // What it runs with, as it reports it.
            std::printf ("x42-dpl:");
            for (auto* parameter : configurations.back().plugin->getParameters())
                std::printf (" %s %s;", parameter->getName (64).toRawUTF8(), parameter->getCurrentValueAsText().toRawUTF8());
            std::printf ("\n");
        }
    }

    for (int round = 0; round < kRounds; ++round)
        for (auto& c : configurations)
            c.msPerSecond.push_back (run (c, signal));

    std::printf ("\nHosted through JUCE's hosting classes, denormals flushed, %s +8 dB into -1 dB, %g kHz stereo, %d rounds\n",
                 material.name.c_str(), kRate / 1000.0, kRounds);
    std::printf ("%-34s %6s %14s %16s %12s\n", "configuration", "block", "median ms/s", "range ms/s", "vs x42-dpl");
    for (auto& c : configurations)
    {
        auto sorted = c.msPerSecond;
        std::sort (sorted.begin(), sorted.end());
        const auto peer = std::find_if (configurations.begin(), configurations.end(),
                                        [&c] (const Configuration& p) { return p.kind == HostedKind::Peer && p.blockSize == c.blockSize; });
        std::string ratio = "";
        if (peer != configurations.end() && c.kind != HostedKind::Peer)
            ratio = juce::String (c.median() / peer->median(), 2).toStdString() + "x";
        std::printf ("%-34s %6d %14.2f %8.2f..%.2f %12s\n", c.name.c_str(), c.blockSize, c.median(), sorted.front(), sorted.back(), ratio.c_str());
    }
    return 0;
}

int main()
{
    const auto home = isolateFromInstalledPlugins();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int result = measure (musicLikeMix());
    if (const auto music = realMusic())
        result = std::max (result, measure (*music));
    else
        std::fprintf (stderr, "Debian's nexuiz-music is not installed: no real-music run\n");
    home.deleteRecursively();
    return result;
}
