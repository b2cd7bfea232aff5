#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The editor's images: background and filmstrips. An instance whose window is
// never opened decodes none of them; the first editor in a process decodes
// them and every later editor draws the same pixels.
class AssetLibrary
{
public:
    static constexpr int kGainKnobParts = 4;

    // The artwork of the editors' resources folder, decoded on the first call
    // and kept until the process ends. Message thread only.
    static const AssetLibrary& forEditors();
    // Where forEditors() reads from: beside the plug-in unless a test or tool
    // names another folder (before or between editors; each folder is decoded once).
    static void setEditorsFolder (const juce::File& resources);
    // Whether forEditors() has decoded anything in this process.
    static bool anyDecodedForEditors();

    // Decodes every image in a resources folder, on all cores; a missing or
    // unreadable file leaves its image null.
    explicit AssetLibrary (const juce::File& resources);

    juce::Image baseImage;
    std::array<juce::Image, kGainKnobParts> gainKnobParts;
    juce::Image ceilingKnob;
    juce::Image releaseKnob;
    juce::Image attackKnob;
    juce::Image lookaheadKnob;
    juce::Image truePeakToggle;
    juce::Image airToggle;
    juce::Image modeStrip;
};
