// What one instance costs a host process: loads a bundle (or none), renders
// half a second of noise in 512-sample blocks, then opens and closes editors
// one after another, timing each from the host's request until the editor
// exists. scripts/instance-cost.sh runs it under /usr/bin/time for the wall
// time and peak memory of the whole process.
//   host_load none|vst3|lv2|peer [editors]
#include "HostedBundles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlockSize = 512;

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void renderHalfASecond (juce::AudioPluginInstance& plugin)
    {
        plugin.setPlayConfigDetails (2, 2, kRate, kBlockSize);
        plugin.prepareToPlay (kRate, kBlockSize);
        juce::AudioBuffer<float> block (2, kBlockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        for (int done = 0; done < static_cast<int> (kRate / 2); done += kBlockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlockSize; ++i)
                    block.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            plugin.processBlock (block, midi);
        }
        plugin.releaseResources();
    }

    // Creates the editor, shows it in a window, lets the message loop run
    // briefly so that it paints, and closes it. Returns the creation time.
    double openEditor (juce::AudioPluginInstance& plugin)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        const double created = secondsSince (start);
        if (editor == nullptr)
            return -1.0;
        juce::DocumentWindow window ("editor", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        window.clearContentComponent();
        return created;
    }

    int run (const char* which, int editors)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        if (std::strcmp (which, "none") == 0)
            return 0;

        const HostedKind kind = std::strcmp (which, "vst3") == 0 ? HostedKind::Vst3
                              : std::strcmp (which, "lv2") == 0  ? HostedKind::Lv2
                                                                 : HostedKind::Peer;
        const auto start = std::chrono::steady_clock::now();
        auto plugin = loadHosted (kind, kRate, kBlockSize);
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "could not load %s\n", which);
            return 1;
        }
        const double loaded = secondsSince (start);
        renderHalfASecond (*plugin);
        std::printf ("%s: loaded in %.3f s, rendered half a second by %.3f s\n", which, loaded, secondsSince (start));
        for (int n = 0; n < editors; ++n)
            std::printf ("%s: editor %d created in %.3f s\n", which, n + 1, openEditor (*plugin));
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: host_load none|vst3|lv2|peer [editors]\n");
        return 2;
    }
    const auto home = isolateFromInstalledPlugins();
    const int result = run (argv[1], argc > 2 ? std::atoi (argv[2]) : 0);
    home.deleteRecursively();
    return result;
}
