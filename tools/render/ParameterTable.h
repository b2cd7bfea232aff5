#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's parameters (IDs, ranges, units, choices) without a processor
// that runs, for reading options and writing the help.
class ParameterTable : private juce::AudioProcessor
{
public:
    ParameterTable();

    // Null when no parameter has this ID.
    juce::RangedAudioParameter* find (const juce::String& id);

    // One line per parameter: its option, the values it takes, its default.
    juce::String describeOptions();

private:
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};
