/*
 * Turns a series of dB readings into a falling level and a held peak, and draws both as a gradient
 * bar with a marker. setLevel alone moves that state and painting only reads it, so extra repaints
 * between ticks do not speed up the fall. Drawing is laid out in world units around the canvas
 * centre, with y pointing up, and project() converts the result to window pixels.
 */
#include "editor/VUMeterBar.h"

#include "editor/EditorLayout.h"

#include <cmath>

void VUMeterBar::setLevel (float db)
{
    const float v = juce::jlimit (minDb, maxDb, db);
    // With a level of -10 and a reading of -30, the default step gives -10.5 on this tick.
    level = v >= level ? v : std::max (level - levelFallPerTick, minDb);

    if (level >= peak)
    {
        peak = level;
        peakHoldCounter = 0;
    }
    else if (peakHoldCounter++ >= peakHoldTicks)
    {
        // The counter is compared before it is incremented, so 60 hold ticks let 60 lower readings
        // pass and the 61st starts the fall. It is not reset here, so the peak then drops on each
        // tick until the level meets it.
        peak = std::max (peak - peakFallPerTick, minDb);
    }
}

float VUMeterBar::normalised (float db) const noexcept
{
    // On the default scale -15 dB gives 45 / 60 = 0.75. The two limits must differ, as their
    // distance is the divisor.
    return juce::jlimit (0.0f, 1.0f, (db - minDb) / (maxDb - minDb));
}

juce::String VUMeterBar::peakLabelText() const
{
    // The offset changes only the printed number, not where the marker stands.
    return juce::String (peak + labelOffset, 2);
}

juce::Point<float> VUMeterBar::project (const PerspectiveCamera& camera, float wx, float wy) noexcept
{
    const float y = wy - kDrop;
    // The divisor is the same for every point, so this is a uniform scale plus a shift and upright
    // rectangles stay upright. The minus sign on y is there because pixel rows count downwards.
    return { wx * camera.focal / kProjection + camera.viewportWidth / 2.0f + camera.offsetX,
             -y * camera.focal / kProjection + camera.viewportHeight / 2.0f + camera.offsetY };
}

juce::Point<float> VUMeterBar::projectDesignPoint (const PerspectiveCamera& camera, float px, float py) noexcept
{
    // The canvas centre (480, 270) becomes the world origin, so the right edge at 960 lands at
    // 0.23.
    return project (camera, (px - 480.0f) * kWorldPerPixel, (270.0f - py) * kWorldPerPixel);
}

void VUMeterBar::paintPerspective (juce::Graphics& g, const PerspectiveCamera& camera, float x, float y, float width) const
{
    constexpr float k = kWorldPerPixel;
    const float X = (x + width / 2.0f - 480.0f) * k;
    const float Y = (270.0f - (y + kBarHeight / 2.0f)) * k;
    const float W = width * k;
    const float H = kBarHeight * k;
    const float S = stripFraction * H;
    // The strip takes its share out of the bar height, 10 percent by default, and the level scale
    // runs over the rest.
    const float U = H - S;
    const float left = X - W / 2.0f;
    const float right = X + W / 2.0f;
    const float L = normalised (level) * U;
    // At 0.75 of the scale an upright bar fills from -U/2 to U/4, while an inverted one hangs from
    // U/2 down to -U/4.
    const float top = inverted ? U / 2.0f : -U / 2.0f + L;
    const float bottom = inverted ? U / 2.0f - L : -U / 2.0f;

    const auto TL = project (camera, left, Y + top);
    const auto TR = project (camera, right, Y + top);
    const auto BR = project (camera, right, Y + bottom);
    const auto BL = project (camera, left, Y + bottom);
    const auto transparent = juce::Colour (0x00000000);

    juce::Path body;
    body.startNewSubPath (TL);
    body.lineTo (TR);
    body.lineTo (BR);
    body.lineTo (BL);
    body.closeSubPath();

    // Bright edges, clear middle; then the moving end of the bar brightest.
    juce::ColourGradient across (colour, TL, colour, TR, false);
    across.addColour (0.5, transparent);
    g.setGradientFill (across);
    g.fillPath (body);

    const auto opaque = colour.withAlpha (1.0f);
    const auto clear = colour.withAlpha (0.0f);
    juce::ColourGradient along (inverted ? clear : opaque, 0.0f, TL.y, inverted ? opaque : clear, 0.0f, BL.y, false);
    if (! inverted)
        along.addColour (0.75, clear);
    g.setGradientFill (along);
    g.fillPath (body);

    if (level > minDb)
    {
        // The strip adjoins the fixed end of the bar: below an upright one, above an inverted one.
        const float stripFar = inverted ? Y + U / 2.0f + S : Y - U / 2.0f;
        const float stripNear = inverted ? Y + U / 2.0f : Y - U / 2.0f - S;
        juce::Path strip;
        strip.startNewSubPath (project (camera, left, stripFar));
        strip.lineTo (project (camera, right, stripFar));
        strip.lineTo (project (camera, right, stripNear));
        strip.lineTo (project (camera, left, stripNear));
        strip.closeSubPath();
        juce::ColourGradient stripFill (colour, TL.x, 0.0f, colour, TR.x, 0.0f, false);
        stripFill.addColour (0.5, transparent);
        g.setGradientFill (stripFill);
        g.fillPath (strip);
    }

    if (peak > minDb)
    {
        const float p = normalised (peak);
        // This is the same mapping as for the level, so the marker sits on the bar's moving end
        // when both are equal.
        const float yp = inverted ? Y + U / 2.0f - p * U : Y - U / 2.0f + p * U;
        g.setColour (juce::Colours::white);
        g.drawLine ({ project (camera, left, yp), project (camera, right, yp) }, 1.5f);

        // The label reads upwards, standing 2 font heights off the marker.
        const auto pivot = project (camera, X, yp);
        // A 20 pixel wide bar gets a 15 pixel font in a 960 pixel viewport; the floor of 6 takes
        // over for small windows.
        const float fh = std::max (0.75f * width * camera.viewportWidth / EditorLayout::kWidth, 6.0f);
        // The box is shifted sideways before the quarter turn, which makes a positive shift point
        // up and a negative one down.
        const float shift = inverted ? -2.0f * fh : 2.0f * fh;
        const juce::Rectangle<int> box (static_cast<int> (std::nearbyint (pivot.x - 30.0f + shift)),
                                        static_cast<int> (std::nearbyint (pivot.y - fh / 2.0f)), 60,
                                        static_cast<int> (std::nearbyint (fh)));
        // Restores the transform on leaving the block, so the rotation does not reach later
        // drawing.
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, pivot.x, pivot.y));
        g.setFont (juce::Font (fh));
        g.drawText (peakLabelText(), box, juce::Justification::centred, false);
    }
}
