#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Draws a rotary slider as one frame of a vertical filmstrip, which may be split
// over several images of equal frame counts.
class FilmstripKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void setFilmstrips (std::vector<juce::Image> parts, int frameCount);

    // The frame for a slider position (0 ... 1), scaled into the rectangle.
    void drawFrame (juce::Graphics& g, int x, int y, int width, int height, float proportion) const;

    // Which part image and which row in it show a slider position.
    struct FrameLocation { int part; int row; };
    FrameLocation locateFrame (float proportion) const noexcept;

    // The frame for a slider position, rescaled to a size: for callers that keep it
    // while the position stays. Null when there is nothing to draw.
    juce::Image scaledFrame (float proportion, int width, int height) const;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    std::vector<juce::Image> filmstrips;
    int numFrames = 0;
    int framesPerStrip = 0;
    int frameHeight = 0;
    int frameWidth = 0;
};
