#pragma once

#include "processor/MidiLearnManager.h"

#include <array>
#include <initializer_list>

// Controller messages, each {channel (one-based), controller, value}, at successive positions.
inline juce::MidiBuffer controllers (std::initializer_list<std::array<int, 3>> events)
{
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& e : events)
        midi.addEvent (juce::MidiMessage::controllerEvent (e[0], e[1], e[2]), position++);
    return midi;
}

// A learn of controller cc on a channel for a parameter, as the overlay drives it.
inline void learn (MidiLearnManager& manager, int channel, int cc, const juce::String& id)
{
    manager.startLearning();
    manager.processMidi (controllers ({ { channel, cc, 1 } }));
    manager.timerCallback();
    manager.assignLearnedControl (id);
}
