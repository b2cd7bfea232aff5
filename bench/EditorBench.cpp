#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    // One full paint of the window, as the 33 ms timer asks for, into an image.
    void paintWindow (benchmark::State& state)
    {
        const auto width = static_cast<int> (state.range (0));
        const auto height = width * 9 / 16;

        KRNimbraAudioProcessor processor;
        processor.assetLibrary.loaded = false;
        processor.assetLibrary.loadFrom (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                             .getParentDirectory().getSiblingFile ("resources"));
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

BENCHMARK (paintWindow)->Arg (960)->Arg (1920)->Unit (benchmark::kMillisecond);
