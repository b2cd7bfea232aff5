#pragma once

#include "editor/CanvasCamera.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One vertical level meter: its scale, displayed level with fall-back
// ballistics, a peak-hold marker, colour and orientation, drawn through the
// perspective camera. The editor feeds it every timer tick and paints it
// itself; the bar is never shown as a component.
class VUMeterBar : public juce::Component
{
public:
    static constexpr float kBarHeight = 343.75f;
    // World units per design pixel, and the camera's projection constants.
    static constexpr float kWorldPerPixel = 0.46f / 960.0f;
    static constexpr float kDrop = 0.004f;
    static constexpr float kProjection = 0.619f;

    // One meter tick: the level rises at once and falls linearly; the peak holds, then falls.
    void setLevel (float db);

    // Draws the bar whose rectangle on the 960 x 540 layout canvas is (x, y, width, kBarHeight).
    void paintPerspective (juce::Graphics& g, const PerspectiveCamera& camera, float x, float y, float width) const;

    // A design-canvas point in window pixels.
    static juce::Point<float> projectDesignPoint (const PerspectiveCamera& camera, float px, float py) noexcept;
    // A world point in window pixels.
    static juce::Point<float> project (const PerspectiveCamera& camera, float wx, float wy) noexcept;

    // The position of a level on the scale, 0 ... 1.
    float normalised (float db) const noexcept;
    juce::String peakLabelText() const;

    void paint (juce::Graphics&) override {}

    float minDb = -60.0f;
    float maxDb = 0.0f;
    float level = -60.0f;
    juce::Colour colour { 0xFF008000 };
    bool inverted = false;
    float peak = -60.0f;
    int peakHoldCounter = 0;
    int peakHoldTicks = 60;
    float peakFallPerTick = 0.2f;
    float levelFallPerTick = 0.5f;
    float labelOffset = 0.0f;
    float stripFraction = 0.1f;
};
