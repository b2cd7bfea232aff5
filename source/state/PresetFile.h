#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class StateOwner;

// ".nmb" preset files: the plug-in's parameter tree as XML, without MIDI mappings.
namespace PresetFile
{
    extern const juce::String extension;

    // Applies the file's parameters to the owner's state (values missing or corrupt
    // in the file keep their current value). False, with nothing changed, when
    // the file is not a preset of this plug-in.
    bool load (StateOwner& owner, const juce::File& file);
    // The same for a file's bytes already in memory.
    bool loadFromData (StateOwner& owner, const void* data, size_t numBytes);

    // Writes the current parameters; a failed write leaves any old file intact.
    bool save (juce::AudioProcessorValueTreeState& state, const juce::File& file);
}
