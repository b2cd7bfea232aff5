#include "editor/AssetLibrary.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::File builtArtwork()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getSiblingFile ("resources");
    }

    // What the first editor in a process adds to its opening: the artwork's decode.
    void decodeArtwork (benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize (AssetLibrary (builtArtwork()).baseImage);
    }

    // An editor opening once the artwork is decoded: constructor to first paint.
    void openEditor (benchmark::State& state)
    {
        KRNimbraAudioProcessor processor;
        AssetLibrary::setEditorsFolder (builtArtwork());
        AssetLibrary::forEditors();
        juce::Image target (juce::Image::ARGB, 960, 540, true);
        for (auto _ : state)
        {
            KRNimbraAudioProcessorEditor editor (processor, processor.apvts);
            juce::Graphics g (target);
            editor.paintEntireComponent (g, true);
        }
    }

    // One full paint of the window, as the 33 ms timer asks for, into an image.
    void paintWindow (benchmark::State& state)
    {
        const auto width = static_cast<int> (state.range (0));
        const auto height = width * 9 / 16;

        KRNimbraAudioProcessor processor;
        AssetLibrary::setEditorsFolder (builtArtwork());
        KRNimbraAudioProcessorEditor editor (processor, processor.apvts);
        editor.setSize (width, height);
        juce::Image target (juce::Image::ARGB, width, height, true);

        for (auto _ : state)
        {
            juce::Graphics g (target);
            editor.paintEntireComponent (g, true);
        }
    }
}

BENCHMARK (decodeArtwork)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (openEditor)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (paintWindow)->Arg (960)->Arg (1920)->Unit (benchmark::kMillisecond);
