#include "editor/AssetLibrary.h"
#include "editor/CanvasCamera.h"
#include "editor/FilmstripKnobLookAndFeel.h"
#include "editor/VUMeterBar.h"

#include <gtest/gtest.h>

// The artwork the build rendered loads completely, with frame geometry that
// divides evenly, and leaves the meter windows transparent where the bars land.
TEST (Artwork, LoadsCompletelyWithWholeFrames)
{
    const AssetLibrary assets (juce::File (NIMBRA_BUILT_RESOURCES));

    ASSERT_TRUE (assets.baseImage.isValid());
    EXPECT_EQ (assets.baseImage.getWidth() * 540, assets.baseImage.getHeight() * 960);

    for (const auto& part : assets.gainKnobParts)
    {
        ASSERT_TRUE (part.isValid());
        EXPECT_EQ (part.getHeight() % 32, 0);
    }
    for (const auto* knob : { &assets.ceilingKnob, &assets.releaseKnob, &assets.attackKnob, &assets.lookaheadKnob })
    {
        ASSERT_TRUE (knob->isValid());
        EXPECT_EQ (knob->getHeight() % 128, 0);
    }
    for (const auto* toggle : { &assets.truePeakToggle, &assets.airToggle })
    {
        ASSERT_TRUE (toggle->isValid());
        EXPECT_EQ (toggle->getHeight() % 30, 0);
    }
    ASSERT_TRUE (assets.modeStrip.isValid());
    EXPECT_EQ (assets.modeStrip.getHeight() % 5, 0);

    // The centre of each bar's projected rectangle is see-through in the base image.
    const auto camera = PerspectiveCamera::forWindow (960.0f, 540.0f);
    const float scale = static_cast<float> (assets.baseImage.getWidth()) / 960.0f;
    struct Bar { float x, y, width; };
    for (const auto& bar : { Bar { 106.575f, 128.875f, 12.5f }, Bar { 779.875f, 97.625f, 12.5f }, Bar { 825.575f, 128.875f, 27.85f } })
    {
        const auto centre = VUMeterBar::projectDesignPoint (camera, bar.x + bar.width / 2.0f, bar.y + VUMeterBar::kBarHeight / 2.0f);
        EXPECT_EQ (assets.baseImage.getPixelAt (juce::roundToInt (centre.x * scale), juce::roundToInt (centre.y * scale)).getAlpha(), 0);
    }
    // And opaque elsewhere, for example at the canvas centre.
    EXPECT_EQ (assets.baseImage.getPixelAt (assets.baseImage.getWidth() / 2, assets.baseImage.getHeight() / 2).getAlpha(), 255);
}
