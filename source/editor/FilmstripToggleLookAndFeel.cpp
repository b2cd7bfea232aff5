/*
 * Shows a switch as a filmstrip frame and moves that frame a little on each call of stepTowards().
 * Drawing reads currentFrame alone, so the picture lags behind the button's state until the steps
 * have caught up.
 */
#include "editor/FilmstripToggleLookAndFeel.h"

void FilmstripToggleLookAndFeel::setFilmstrip (const juce::Image& image, int frameCount)
{
    filmstrip = image;
    numFrames = frameCount;
    frameHeight = image.isValid() && frameCount > 0 ? image.getHeight() / frameCount : 0;
    frameWidth = image.isValid() ? image.getWidth() : 0;
}

void FilmstripToggleLookAndFeel::stepTowards (bool on) noexcept
{
    const int target = on ? 0 : numFrames - 1;
    if (currentFrame == target || numFrames <= 0)
        return;

    // A tenth of the strip per tick: 31 frames move by 3, so 30 reaches 0 in ten ticks. Short
    // strips still move by 1, and min and max stop the last step at the target.
    const int step = std::max (1, numFrames / 10);
    const int moved = currentFrame < target ? std::min (currentFrame + step, target) : std::max (currentFrame - step, target);
    currentFrame = juce::jlimit (0, numFrames - 1, moved);
}

void FilmstripToggleLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    if (! filmstrip.isValid() || numFrames <= 0 || frameHeight <= 0)
        return;

    g.drawImage (filmstrip, 0, 0, button.getWidth(), button.getHeight(),
                 0, currentFrame * frameHeight, frameWidth, frameHeight);
}
