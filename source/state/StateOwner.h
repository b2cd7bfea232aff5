#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What preset files and the preset manager change: the parameter store, the
// lock that every writer of its tree holds, and the way a stored parameter
// tree becomes the live state. The processor is one.
class StateOwner
{
public:
    virtual ~StateOwner() = default;

    virtual juce::AudioProcessorValueTreeState& getParameterStore() noexcept = 0;
    virtual juce::CriticalSection& getStateLock() noexcept = 0;
    // Makes a stored parameter tree the live state, keeping the current value
    // wherever the tree has none or a corrupt one, and the instance's MIDI mappings.
    virtual void restoreParameterTree (juce::ValueTree tree) = 0;
};
