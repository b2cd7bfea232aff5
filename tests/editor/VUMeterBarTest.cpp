/*
 * Checks the meter's ballistics, its scale and its perspective drawing. Ballistics advance once
 * per setLevel call, so the tests count calls rather than time. Drawing is checked by projecting
 * known corners with the same camera and probing pixels on either side of the edges.
 */
#include "editor/VUMeterBar.h"

#include <gtest/gtest.h>

TEST (VUMeterBar, LevelFallsLinearlyAndThePeakHoldsThenFalls)
{
    VUMeterBar bar;
    // A rise is taken at once: both level and peak jump to the new value.
    bar.setLevel (-10.0f);
    EXPECT_EQ (bar.level, -10.0f);
    EXPECT_EQ (bar.peak, -10.0f);
    for (int tick = 1; tick <= 70; ++tick)
    {
        bar.setLevel (-40.0f);
        EXPECT_FLOAT_EQ (bar.level, std::max (-10.0f - 0.5f * static_cast<float> (tick), -40.0f)) << tick;
        // The peak holds for 60 calls, then drops 0.2 dB a call: -10.2 at tick 61 and -12 at tick
        // 70. The level drops 0.5 dB a call from the start and reaches -40 at tick 60.
        const float expectedPeak = tick <= 60 ? -10.0f : -10.0f - 0.2f * static_cast<float> (tick - 60);
        EXPECT_NEAR (bar.peak, expectedPeak, 1e-4f) << tick;
    }
}

TEST (VUMeterBar, ScalePositionAndLabel)
{
    VUMeterBar bar;
    bar.minDb = -30.0f;
    bar.maxDb = 6.0f;
    // -12 lies 18 dB above the bottom of a 36 dB range, hence 0.5; values beyond either end are
    // clamped.
    EXPECT_FLOAT_EQ (bar.normalised (-12.0f), 0.5f);
    EXPECT_EQ (bar.normalised (20.0f), 1.0f);
    EXPECT_EQ (bar.normalised (-50.0f), 0.0f);

    bar.labelOffset = 30.0f;
    bar.peak = -27.5f;
    // The label shows the peak plus the offset: -27.5 + 30 = 2.50.
    EXPECT_EQ (bar.peakLabelText(), "2.50");
}

// A worked example: a 960 x 540 window, the bar at (106.575, 128.875,
// 12.5, 343.75), full level: body from y 150.70 to 470.01 and x 94.58 to 107.48,
// strip down to 505.49.
TEST (VUMeterBar, ProjectsTheWorkedExample)
{
    const auto camera = PerspectiveCamera::forWindow (960.0f, 540.0f);
    EXPECT_NEAR (camera.focal, 1333.33f, 0.01f);

    VUMeterBar bar;
    bar.level = 0.0f;
    bar.peak = -60.0f;
    bar.colour = juce::Colour (0xFF00FF00);

    constexpr float k = VUMeterBar::kWorldPerPixel;
    // Design pixels become world units measured from the window's centre (480, 270), with y
    // pointing up. The bar's centre is at (112.825, 300.75), so X and Y are both negative. The
    // body takes 0.9 of the height and is centred on Y; the strip, 0.1 of it, hangs below.
    const float X = (106.575f + 6.25f - 480.0f) * k, Y = (270.0f - (128.875f + 343.75f / 2.0f)) * k;
    const float H = 343.75f * k, S = 0.1f * H, U = H - S, W = 12.5f * k;
    const auto topLeft = VUMeterBar::project (camera, X - W / 2.0f, Y + U / 2.0f);
    const auto bottomRight = VUMeterBar::project (camera, X + W / 2.0f, Y - U / 2.0f);
    const auto stripBottom = VUMeterBar::project (camera, X, Y - U / 2.0f - S);
    EXPECT_NEAR (topLeft.y, 150.70f, 0.01f);
    EXPECT_NEAR (bottomRight.y, 470.01f, 0.01f);
    EXPECT_NEAR (topLeft.x, 94.58f, 0.01f);
    EXPECT_NEAR (bottomRight.x, 107.48f, 0.01f);
    EXPECT_NEAR (stripBottom.y, 505.49f, 0.01f);

    // Rendered: coloured near the body's bright left edge and top, clear outside it.
    juce::Image target (juce::Image::ARGB, 960, 540, true);
    {
        juce::Graphics g (target);
        bar.paintPerspective (g, camera, 106.575f, 128.875f, 12.5f);
    }
    // The probes straddle the projected edges: 152 and 148 around the top at 150.70, 92 and 109
    // outside the sides at 94.58 and 107.48, 490 within the strip and 508 past its end at 505.49.
    EXPECT_GT (target.getPixelAt (95, 152).getAlpha(), 200);
    EXPECT_EQ (target.getPixelAt (95, 148).getAlpha(), 0);
    EXPECT_EQ (target.getPixelAt (92, 300).getAlpha(), 0);
    EXPECT_EQ (target.getPixelAt (109, 300).getAlpha(), 0);
    EXPECT_GT (target.getPixelAt (95, 490).getAlpha(), 100);
    EXPECT_EQ (target.getPixelAt (100, 508).getAlpha(), 0);
}

TEST (VUMeterBar, AtTheFloorNothingButTheBodyOutlineIsDrawn)
{
    VUMeterBar bar;
    juce::Image target (juce::Image::ARGB, 960, 540, true);
    {
        juce::Graphics g (target);
        bar.paintPerspective (g, PerspectiveCamera::forWindow (960.0f, 540.0f), 106.575f, 128.875f, 12.5f);
    }
    // Counting over the whole window also catches stray pixels far from the bar.
    int coloured = 0;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x)
            coloured += target.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    // Zero-height body, no strip, no peak marker.
    EXPECT_LT (coloured, 20);
}

TEST (VUMeterBar, InvertedBarHangsFromTheTop)
{
    VUMeterBar bar;
    bar.minDb = -30.0f;
    bar.maxDb = 0.0f;
    bar.inverted = true;
    bar.level = -15.0f; // half the usable length
    bar.colour = juce::Colour (0xFFFFFFFF);
    juce::Image target (juce::Image::ARGB, 960, 540, true);
    {
        juce::Graphics g (target);
        bar.paintPerspective (g, PerspectiveCamera::forWindow (960.0f, 540.0f), 779.875f, 97.625f, 12.5f);
    }
    const auto camera = PerspectiveCamera::forWindow (960.0f, 540.0f);
    // The body's top edge lies 0.05 of the height down. Half of its 0.9 length ends at 0.5, so the
    // second point, at 0.8, is in the empty part.
    const auto top = VUMeterBar::projectDesignPoint (camera, 780.5f, 97.625f + 0.05f * VUMeterBar::kBarHeight);
    const auto bottom = VUMeterBar::projectDesignPoint (camera, 780.5f, 97.625f + 0.8f * VUMeterBar::kBarHeight);
    // Just inside the left edge: coloured in the upper half the bar fills, clear below it.
    EXPECT_GT (target.getPixelAt (juce::roundToInt (top.x) + 1, juce::roundToInt (top.y) + 12).getAlpha(), 0);
    EXPECT_EQ (target.getPixelAt (juce::roundToInt (bottom.x) + 1, juce::roundToInt (bottom.y)).getAlpha(), 0);
}
