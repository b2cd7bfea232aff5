/*
 * Picks the filmstrip frame that shows a slider position and draws it or returns it rescaled.
 * setFilmstrips() must run first, since it derives the frame sizes that the other methods use;
 * until then nothing is drawn. locateFrame() does the choosing for both drawing paths.
 */
#include "editor/FilmstripKnobLookAndFeel.h"

void FilmstripKnobLookAndFeel::setFilmstrips (std::vector<juce::Image> parts, int frameCount)
{
    filmstrips = std::move (parts);
    numFrames = frameCount;
    // Two images and 128 frames give 64 frames per image. The parts must hold equal counts,
    // because the first one's height and width stand for all.
    framesPerStrip = filmstrips.empty() ? frameCount : frameCount / static_cast<int> (filmstrips.size());
    const bool firstValid = ! filmstrips.empty() && filmstrips.front().isValid();
    frameHeight = framesPerStrip > 0 && firstValid ? filmstrips.front().getHeight() / framesPerStrip : 0;
    frameWidth = firstValid ? filmstrips.front().getWidth() : 0;
}

// With 128 frames in two parts, position 0.5 gives 63.5, which rounds to frame 64: part 1, row 0.
// Needs framesPerStrip above zero, as it is the divisor.
FilmstripKnobLookAndFeel::FrameLocation FilmstripKnobLookAndFeel::locateFrame (float proportion) const noexcept
{
    // Halves round to the even neighbour, as juce::roundToInt does.
    const int frame = juce::jlimit (0, numFrames - 1, juce::roundToInt (proportion * static_cast<float> (numFrames - 1)));
    const int part = juce::jlimit (0, static_cast<int> (filmstrips.size()) - 1, frame / framesPerStrip);
    return { part, frame % framesPerStrip };
}

void FilmstripKnobLookAndFeel::drawFrame (juce::Graphics& g, int x, int y, int width, int height, float proportion) const
{
    // A positive frameHeight also implies a positive framesPerStrip, so locateFrame() can't divide
    // by zero.
    if (filmstrips.empty() || numFrames <= 0 || frameHeight <= 0)
        return;

    const auto location = locateFrame (proportion);
    g.drawImage (filmstrips[static_cast<size_t> (location.part)], x, y, width, height,
                 0, location.row * frameHeight, frameWidth, frameHeight);
}

juce::Image FilmstripKnobLookAndFeel::scaledFrame (float proportion, int width, int height) const
{
    if (filmstrips.empty() || numFrames <= 0 || frameHeight <= 0 || width <= 0 || height <= 0)
        return {};

    const auto location = locateFrame (proportion);
    const auto& part = filmstrips[static_cast<size_t> (location.part)];
    if (! part.isValid())
        return {};
    return part.getClippedImage ({ 0, location.row * frameHeight, frameWidth, frameHeight }).rescaled (width, height);
}

void FilmstripKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPosProportional, float, float, juce::Slider&)
{
    drawFrame (g, x, y, width, height, sliderPosProportional);
}
