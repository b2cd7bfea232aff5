#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button look-and-feel that paints nothing: the button is a click area over
// artwork the editor draws beneath it.
class InvisibleButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}

    // The editor's size factor, written on every resize.
    float scale = 1.0f;
};
