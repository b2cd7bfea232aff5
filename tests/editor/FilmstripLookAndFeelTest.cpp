/*
 * Checks which film strip frame the knob and toggle painters pick and paint. Synthetic strips give
 * each frame its own grey level, so one pixel read back from a small target tells which frame was
 * drawn. The knob derives its frame from a proportion, while the toggle paints a stored frame that
 * stepTowards moves. Null images must leave the target untouched.
 */
#include "editor/FilmstripKnobLookAndFeel.h"
#include "editor/FilmstripToggleLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // A strip whose frame k is filled with the grey level k (frames 1 pixel high per unit).
    juce::Image strip (int frames, int frameHeight, int firstLevel = 0)
    {
        juce::Image image (juce::Image::ARGB, 4, frames * frameHeight, true);
        for (int k = 0; k < frames; ++k)
            for (int y = 0; y < frameHeight; ++y)
                for (int x = 0; x < 4; ++x)
                    image.setPixelAt (x, k * frameHeight + y, juce::Colour::greyLevel (static_cast<float> (firstLevel + k) / 255.0f));
        return image;
    }

    // Reads one pixel's red channel, which for a grey strip is the number of the frame painted
    // there.
    juce::uint8 drawnLevel (const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image target (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (target);
        draw (g);
        return target.getPixelAt (2, 2).getRed();
    }
}

TEST (FilmstripKnob, ChoosesTheFrameForAProportion)
{
    FilmstripKnobLookAndFeel knob;
    knob.setFilmstrips ({ strip (128, 2) }, 128);
    EXPECT_EQ (knob.framesPerStrip, 128);
    EXPECT_EQ (knob.frameHeight, 2);
    EXPECT_EQ (knob.frameWidth, 4);

    struct Row { float proportion; int frame; };
    // The proportion scales to the last index and rounds: 0.5 * 127 = 63.5 gives 64 and 0.2 * 127
    // = 25.4 gives 25. Values outside 0 to 1 end on the first or last frame.
    for (const auto& row : { Row { 0.0f, 0 }, Row { 1.0f, 127 }, Row { 0.5f, 64 }, Row { 0.2f, 25 }, Row { -0.01f, 0 }, Row { 1.02f, 127 } })
    {
        EXPECT_EQ (knob.locateFrame (row.proportion).row, row.frame) << row.proportion;
        EXPECT_EQ (drawnLevel ([&] (juce::Graphics& g) { knob.drawFrame (g, 0, 0, 4, 4, row.proportion); }), row.frame) << row.proportion;
    }
}

TEST (FilmstripKnob, SplitStripPicksPartAndRow)
{
    FilmstripKnobLookAndFeel knob;
    knob.setFilmstrips ({ strip (32, 2, 0), strip (32, 2, 32), strip (32, 2, 64), strip (32, 2, 96) }, 128);
    EXPECT_EQ (knob.framesPerStrip, 32);
    // 0.3 * 127 = 38.1 gives frame 38; with 32 frames per strip that is part 1, row 38 - 32 = 6.
    const auto location = knob.locateFrame (0.3f);
    EXPECT_EQ (location.part, 1);
    EXPECT_EQ (location.row, 6);
    EXPECT_EQ (drawnLevel ([&] (juce::Graphics& g) { knob.drawFrame (g, 0, 0, 4, 4, 0.3f); }), 38);

    FilmstripKnobLookAndFeel large;
    large.setFilmstrips ({ juce::Image (juce::Image::ARGB, 256, 32768, true) }, 128);
    EXPECT_EQ (large.frameWidth, 256);
    EXPECT_EQ (large.frameHeight, 256);
}

TEST (FilmstripToggle, FrameGeometryAndAnimation)
{
    FilmstripToggleLookAndFeel toggle;
    toggle.setFilmstrip (juce::Image (juce::Image::ARGB, 10, 3000, true), 30);
    EXPECT_EQ (toggle.frameHeight, 100);

    toggle.currentFrame = 29;
    std::vector<int> frames;
    // Each step moves three frames towards 0, and the last one, from 2, stops at 0 instead of
    // going to -1.
    while (toggle.currentFrame != 0)
    {
        toggle.stepTowards (true);
        frames.push_back (toggle.currentFrame);
    }
    EXPECT_EQ (frames, (std::vector<int> { 26, 23, 20, 17, 14, 11, 8, 5, 2, 0 }));

    toggle.setFilmstrip (strip (30, 2), 30);
    toggle.currentFrame = 7;
    juce::ToggleButton button;
    button.setSize (4, 4);
    // Drawing paints currentFrame as it stands, whatever the highlighted and down flags say.
    EXPECT_EQ (drawnLevel ([&] (juce::Graphics& g) { toggle.drawToggleButton (g, button, true, true); }), 7);
}

TEST (Filmstrips, NullImagesDrawNothing)
{
    FilmstripKnobLookAndFeel knob;
    knob.setFilmstrips ({ juce::Image() }, 128);
    EXPECT_EQ (knob.frameHeight, 0);
    FilmstripToggleLookAndFeel toggle;
    toggle.setFilmstrip (juce::Image(), 30);
    juce::ToggleButton button;
    button.setSize (4, 4);

    juce::Image target (juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g (target);
        knob.drawFrame (g, 0, 0, 4, 4, 0.5f);
        toggle.drawToggleButton (g, button, false, false);
    }
    EXPECT_EQ (target.getPixelAt (2, 2).getAlpha(), 0);
}
