#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The parameter tree as it is stored (in a host's state or a preset file), and
// its repair before the parameter store takes it.
namespace storedtree
{
    inline const juce::Identifier paramType { "PARAM" };
    inline const juce::Identifier idProperty { "id" };
    inline const juce::Identifier valueProperty { "value" };
    // The element that holds the MIDI mappings.
    inline const juce::Identifier mappingsType { "MIDI_MAPPINGS" };

    // Prepares a stored tree for the parameter store. A value that is not one
    // finite number is corrupt data that the store would pass on unclamped, so its
    // entry goes; the others are handed over as numbers, parsed here. Every
    // parameter without an entry gets one holding its current value, since the
    // store would otherwise reset it to its default. The store takes any element
    // with an id as an entry, whatever its type, and so does this, except the
    // mappings element: every save writes it afresh, so a parameter bound to it
    // would be lost at the next save.
    void keepCurrentValuesWhereMissing (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state);
}
