#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The host saves and restores on its own thread while the message thread learns
// and clears mappings and the audio thread processes MIDI and audio.
TEST (StateConcurrency, SavesRestoresLearningAndAudioRunTogether)
{
    ProcessorHarness h;
    h.prepare (48000.0, 64);
    auto& p = *h.processor;
    std::atomic<bool> running { true };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; running; ++i)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 2, i % 4, i % 128), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    });

    std::thread host ([&] {
        for (int i = 0; i < 300; ++i)
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        }
    });

    auto& m = p.midiLearnManager;
    const juce::String ids[] = { Parameters::gainID, Parameters::ceilingID, Parameters::releaseID };
    for (int i = 0; i < 300; ++i)
    {
        m.startLearning();
        std::this_thread::yield();
        m.timerCallback();
        m.assignLearnedControl (ids[i % 3]);
        if (i % 10 == 0)
            m.clearAllMappings();
    }

    host.join();
    running = false;
    audio.join();

    // The last save holds exactly the mappings the manager ended with.
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    ProcessorHarness other;
    other.processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (other.processor->midiLearnManager.getMappings(), m.getMappings());
}
