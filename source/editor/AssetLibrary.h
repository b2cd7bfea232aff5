#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The editor's images: background and filmstrips, loaded once per processor.
// Decoded pixels are shared between instances in one process.
class AssetLibrary
{
public:
    static constexpr int kGainKnobParts = 4;

    // Loads every image from the resources folder the first time; later calls do nothing.
    void load();
    // The same, from a given resources folder.
    void loadFrom (const juce::File& resources);

    juce::Image baseImage;
    std::array<juce::Image, kGainKnobParts> gainKnobParts;
    juce::Image ceilingKnob;
    juce::Image releaseKnob;
    juce::Image attackKnob;
    juce::Image lookaheadKnob;
    juce::Image truePeakToggle;
    juce::Image airToggle;
    juce::Image modeStrip;
    bool loaded = false;
};
