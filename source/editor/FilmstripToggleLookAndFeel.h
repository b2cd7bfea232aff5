#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a switch as one frame of a vertical filmstrip: frame 0 is the "on" end,
// the last frame the "off" end. The editor moves currentFrame to animate it.
class FilmstripToggleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void setFilmstrip (const juce::Image& image, int frameCount);

    // One animation tick towards the frame of the switch's state.
    void stepTowards (bool on) noexcept;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;

    juce::Image filmstrip;
    int numFrames = 0;
    int frameHeight = 0;
    int frameWidth = 0;
    int currentFrame = 0;
};
