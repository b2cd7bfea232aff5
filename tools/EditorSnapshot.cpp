// Renders the plug-in window to a PNG without a host.
// Usage: nimbra-snapshot <out.png> [--size WxH] [--preset N] [--signal]
//   --preset N   load factory preset N (0-based) first
//   --signal     run a few seconds of a hot test signal so the meters move

#include "editor/AssetLibrary.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <iostream>

namespace juce
{
    // JUCE's own message pump step: runs what the window posted to itself.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // Pushes 281 blocks (144000 / 512, rounded down), just under three seconds, through the
    // processor. The editor is ticked by hand on each eighth block, about every 85 ms of audio, so
    // that it follows the signal as it goes.
    void feedSignal (KRNimbraAudioProcessor& processor, KRNimbraAudioProcessorEditor& editor)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        // Sets the rate and block size that the processor reports about itself, before
        // prepareToPlay can ask for them.
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // A fixed seed gives the same noise, and so the same input, on each run.
        juce::Random random (7);
        for (int n = 0, sample = 0; n < static_cast<int> (3.0 * rate) / block; ++n)
        {
            for (int s = 0; s < block; ++s, ++sample)
            {
                const double t = sample / rate;
                // A steady 110 Hz tone plus a noise burst that restarts every half second and
                // fades quickly: 0.1 s in, its level is 0.5 * e^-2, about 0.07. The sum can near
                // 1.1, so the gains below take it past full scale, with the left channel louder
                // than the right.
                const float x = static_cast<float> (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                                    + 0.5 * std::exp (-std::fmod (t, 0.5) * 20.0) * (random.nextFloat() * 2.0f - 1.0f));
                buffer.setSample (0, s, 1.8f * x);
                buffer.setSample (1, s, 1.6f * x);
            }
            processor.processBlock (buffer, midi);
            if (n % 8 == 0)
                editor.timerCallback();
        }
    }
}

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the editor and the processor.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (argc < 2)
    {
        std::cerr << "usage: nimbra-snapshot <out.png> [--size WxH] [--preset N] [--signal]\n";
        return 2;
    }

    int width = 960, height = 540, preset = -1;
    bool signal = false;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // An option that lacks its value fails the i + 1 test and ends up at the unknown option
        // error.
        if (arg == "--size" && i + 1 < argc)
        {
            const juce::String size (argv[++i]);
            // The x is matched in either case: "1280X720" gives 1280 and 720.
            width = size.upToFirstOccurrenceOf ("x", false, true).getIntValue();
            height = size.fromFirstOccurrenceOf ("x", false, true).getIntValue();
        }
        else if (arg == "--preset" && i + 1 < argc)
            preset = juce::String (argv[++i]).getIntValue();
        else if (arg == "--signal")
            signal = true;
        else
        {
            std::cerr << "nimbra-snapshot: unknown option " << arg << "\n";
            return 2;
        }
    }

    KRNimbraAudioProcessor processor;
    // The artwork the build rendered beside this tool, not a bundle's.
    AssetLibrary::setEditorsFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("resources"));
    // Declared after the processor it refers to, so it is destroyed before it.
    KRNimbraAudioProcessorEditor editor (processor, processor.apvts);
    // Item ids are offset by two, so preset 0 is id 2. The synchronous notification calls the
    // dropdown's listeners before the window is sized or fed.
    if (preset >= 0)
        editor.getPresetDropdown().setSelectedId (2 + preset, juce::sendNotificationSync);
    editor.setSize (width, height);
    if (signal)
        feedSignal (processor, editor);
    for (int tick = 0; tick < 12; ++tick)
        editor.timerCallback();
    // Stops when nothing is pending, or after 100 messages, so that a window which keeps posting
    // to itself cannot hold the tool here.
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // FileOutputStream appends to a file that exists, so the old image has to go first.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "nimbra-snapshot: could not write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
