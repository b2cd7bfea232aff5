// Renders the plug-in's artwork into a resources folder: the base image and the
// eleven filmstrips, with the names and frame counts the editor expects.
// Usage: nimbra-artwork <resources folder> [--contact-sheet <file.png>]

#include "editor/CanvasCamera.h"
#include "editor/EditorLayout.h"
#include "editor/VUMeterBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    constexpr float kBaseScale = 2.0f;  // the base image, crisp up to 2x windows
    constexpr float kStripScale = 1.25f; // filmstrip frames, against the frames' count and memory
    // Must stay divisible by four, because the Gain strip is cut into four files of equal frame
    // count.
    constexpr int kKnobFrames = 128;
    // At least two, since the lever position divides by the count less one.
    constexpr int kToggleFrames = 30;
    // Also the number of buttons drawn in each frame, so it may not exceed the entries in
    // modeButtonX.
    constexpr int kModeFrames = 5;

    const juce::Colour panelTop { 0xFF1B1E24 }, panelBottom { 0xFF121418 }, engraving { 0xFF9AA3AE },
        accent { 0xFF0CC0DF }, knobBody { 0xFF2A2E36 }, knobRim { 0xFF3A404A }, track { 0xFF0B0C0F };

    namespace layout = EditorLayout;

    // Joins the two places a control is drawn: bounds gives the frame size in the filmstrip and
    // the position on the base image. The name goes into file names and the contact sheet, the
    // label is engraved on the panel. Switches have no value plate and leave it empty.
    struct Strip { const char* name; juce::Rectangle<float> bounds; const char* label; juce::Rectangle<float> valuePlate; };
    // The value plates lie under the editor's value labels, whose text is black.
    const Strip kKnobs[] = {
        { "Gain", layout::knobStrips[0], "INPUT GAIN", layout::valuePlates[0] },
        { "Ceiling", layout::knobStrips[1], "CEILING", layout::valuePlates[1] },
        { "Release", layout::knobStrips[2], "RELEASE", layout::valuePlates[2] },
        { "Attack", layout::knobStrips[3], "ATTACK", layout::valuePlates[3] },
        { "Lookahead", layout::knobStrips[4], "LOOKAHEAD", layout::valuePlates[4] },
    };
    const juce::Colour plate { 0xFFD5DAE0 };
    const Strip kSwitches[] = {
        { "True Peak", layout::truePeakStrip, "TRUE PEAK", {} },
        { "Air", layout::airStrip, "AIR", {} },
    };

    // Heights used in baseImage are in window units, because its context is scaled: 11 there
    // becomes 22 pixels.
    juce::Font font (float height, bool bold = false)
    {
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    }

    // Stacks the frames from top to bottom in one image, frame k starting at y = k * h. Bounds of
    // 80 by 80 give frames of 100 by 100 and, for 128 of them, an image 12800 pixels high.
    juce::Image frameStrip (juce::Rectangle<float> bounds, int frames, const std::function<void (juce::Graphics&, juce::Rectangle<float>, int)>& draw)
    {
        // The size is rounded per frame, before the multiplication by the count. Every frame then
        // has the same whole height and can be found by division, with no drift down the strip.
        const int w = juce::roundToInt (bounds.getWidth() * kStripScale);
        const int h = juce::roundToInt (bounds.getHeight() * kStripScale);
        // The last argument clears the image to transparent, so that what lies behind the control
        // shows around it.
        juce::Image image (juce::Image::ARGB, w, h * frames, true);
        juce::Graphics g (image);
        for (int k = 0; k < frames; ++k)
        {
            // Restores the clip after each frame. Clip regions only ever shrink, so without this
            // the second frame would be cut to its overlap with the first, which is empty.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (0, k * h, w, h);
            // The rectangle is in strip coordinates, not relative to the frame, so a drawing
            // function has to work from its position and not from zero.
            draw (g, juce::Rectangle<float> (0.0f, static_cast<float> (k * h), static_cast<float> (w), static_cast<float> (h)), k);
        }
        return image;
    }

    // A knob: body, value arc and pointer at the frame's proportion of a 270 degree sweep.
    void drawKnob (juce::Graphics& g, juce::Rectangle<float> frame, float proportion)
    {
        const float size = std::min (frame.getWidth(), frame.getHeight()) * 0.86f;
        const auto centre = frame.getCentre();
        const float radius = size / 2.0f;
        // JUCE measures these angles clockwise from twelve o'clock. The sweep starts at 225
        // degrees, lower left, and ends at 495, which is lower right; a proportion of 0.5 gives
        // 360, straight up.
        const float start = juce::MathConstants<float>::pi * 1.25f;
        const float end = start + juce::MathConstants<float>::pi * 1.5f;
        const float angle = start + proportion * (end - start);
        const float thickness = std::max (2.0f, radius * 0.1f);

        juce::Path trackArc, valueArc;
        // The stroke is centred on its path, so pulling the path in by a full thickness keeps the
        // track inside the radius with half a thickness to spare.
        trackArc.addCentredArc (centre.x, centre.y, radius - thickness, radius - thickness, 0.0f, start, end, true);
        valueArc.addCentredArc (centre.x, centre.y, radius - thickness, radius - thickness, 0.0f, start, angle, true);
        g.setColour (track);
        g.strokePath (trackArc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (accent);
        g.strokePath (valueArc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // Leaves a gap between cap and track. With a radius of 50 the thickness is 5, the track's
        // inner edge lies at 42.5 and the body ends at 38.
        const float body = radius - 2.4f * thickness;
        g.setGradientFill (juce::ColourGradient (knobRim, centre.x, centre.y - body, knobBody, centre.x, centre.y + body, false));
        g.fillEllipse (centre.x - body, centre.y - body, 2.0f * body, 2.0f * body);
        g.setColour (juce::Colour (0xFF08090B));
        g.drawEllipse (centre.x - body, centre.y - body, 2.0f * body, 2.0f * body, std::max (1.0f, thickness * 0.3f));

        // Uses the same angle and the same convention as the arcs, so the pointer always aims at
        // the end of the coloured arc.
        const auto tip = centre.getPointOnCircumference (body * 0.82f, angle);
        const auto root = centre.getPointOnCircumference (body * 0.35f, angle);
        g.setColour (juce::Colours::white);
        g.drawLine ({ root, tip }, std::max (1.5f, thickness * 0.55f));
    }

    // A vertical lever switch: frame 0 is on (lever up, lamp lit), the last frame off.
    void drawSwitch (juce::Graphics& g, juce::Rectangle<float> frame, int index)
    {
        // Runs from exactly 0 in the first frame to exactly 1 in the last.
        const float t = static_cast<float> (index) / static_cast<float> (kToggleFrames - 1);
        const auto slot = frame.withSizeKeepingCentre (frame.getWidth() * 0.28f, frame.getHeight() * 0.72f);
        g.setColour (track);
        g.fillRoundedRectangle (slot, slot.getWidth() / 2.0f);
        const float leverHeight = slot.getHeight() * 0.42f;
        // The travel is the slot's height less the lever's, so the lever meets the top of the slot
        // at t = 0 and the bottom at t = 1 without leaving it.
        const float y = slot.getY() + t * (slot.getHeight() - leverHeight);
        // Widened by 3 and then trimmed by 1 on every side: the lever stands out 2 pixels left and
        // right and stops 1 short of the slot's ends.
        const auto lever = juce::Rectangle<float> (slot.getX() - 3.0f, y, slot.getWidth() + 6.0f, leverHeight).reduced (1.0f);
        g.setGradientFill (juce::ColourGradient (knobRim, lever.getX(), lever.getY(), knobBody, lever.getX(), lever.getBottom(), false));
        g.fillRoundedRectangle (lever, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.fillRect (lever.withSizeKeepingCentre (lever.getWidth() * 0.6f, 2.0f));

        const float lamp = frame.getWidth() * 0.09f;
        // The lamp fades with the lever from full strength to an alpha of 0.15, so it stays
        // faintly visible when off.
        g.setColour (accent.withAlpha (1.0f - t * 0.85f));
        g.fillEllipse (slot.getRight() + lamp, slot.getY(), lamp, lamp);
    }

    void drawModeFrame (juce::Graphics& g, juce::Rectangle<float> frame, int selected)
    {
        // One factor, taken from the width, serves both axes and keeps the dots round even if
        // width and height were rounded differently.
        const float sx = frame.getWidth() / layout::modeStrip.getWidth();
        for (int m = 0; m < kModeFrames; ++m)
        {
            // Button positions are window coordinates: the strip's origin is taken off, then the
            // scale applied, so a button 40 units into the strip lands at 50 pixels. Only y adds
            // the frame's origin, as frameStrip places every frame at x = 0.
            const auto dot = juce::Rectangle<float> ((layout::modeButtonX[static_cast<size_t> (m)] - layout::modeStrip.getX()) * sx, frame.getY() + (layout::modeButtonY - layout::modeStrip.getY()) * sx,
                                                     layout::modeButtonSize * sx, layout::modeButtonSize * sx)
                                 .reduced (2.0f * sx);
            g.setColour (m == selected ? accent : track);
            g.fillEllipse (dot);
            g.setColour (knobRim);
            g.drawEllipse (dot, 1.0f);
        }
    }

    // Where a meter bar lands in the window, by the bars' own projection.
    juce::Rectangle<float> meterWindow (const layout::MeterPlace& m)
    {
        // The camera has to be built for the same window size as the layout, or the openings would
        // not lie over the bars.
        const auto camera = PerspectiveCamera::forWindow (layout::kWidth, layout::kHeight);
        const auto a = VUMeterBar::projectDesignPoint (camera, m.x, m.y);
        const auto b = VUMeterBar::projectDesignPoint (camera, m.x + m.width, m.y + VUMeterBar::kBarHeight);
        // Built from two opposite projected corners, the near and far ends of the bar's diagonal
        // in the design plane.
        return { a, b };
    }

    // Paints from back to front: panel, task bar, controls, meter frames, and last the openings.
    // The order matters, since the openings must remove everything painted under them.
    juce::Image baseImage()
    {
        const int w = juce::roundToInt (layout::kWidth * kBaseScale), h = juce::roundToInt (layout::kHeight * kBaseScale);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        // From here on all coordinates are window units; the image itself has twice as many pixels
        // each way.
        g.addTransform (juce::AffineTransform::scale (kBaseScale));

        g.setGradientFill (juce::ColourGradient (panelTop, 0.0f, 0.0f, panelBottom, 0.0f, layout::kHeight, false));
        g.fillRect (0.0f, 0.0f, layout::kWidth, layout::kHeight);
        g.setColour (juce::Colour (0xFF0D0F12));
        g.fillRect (0.0f, 30.0f, layout::kWidth, 39.0f);

        g.setColour (juce::Colours::white);
        g.setFont (font (15.0f, true));
        g.drawText ("NIMBRA", 28, 38, 120, 22, juce::Justification::centredLeft);
        g.setColour (engraving);
        g.setFont (font (11.0f));
        g.drawText ("TRUE PEAK LIMITER", 102, 38, 160, 22, juce::Justification::centredLeft);

        // Task bar: menu, save, preset field, previous, next.
        const auto icon = [] (const juce::Rectangle<float>& button) { return button.reduced (5.0f); };
        g.setColour (engraving);
        // Three bars 1.6 units high, at 1, 6 and 11 units below the top of the icon area.
        for (int line = 0; line < 3; ++line)
            g.fillRect (icon (layout::burgerButton).withHeight (1.6f).translated (0.0f, 1.0f + 5.0f * static_cast<float> (line)));
        const auto save = icon (layout::presetSaveButton);
        g.drawRoundedRectangle (save, 1.5f, 1.2f);
        g.fillRect (save.withHeight (4.0f).reduced (3.0f, 0.0f));
        g.setColour (juce::Colour (0xFFE4E7EB));
        // The field's place is written out here and not taken from EditorLayout, so a change to
        // the layout has to be repeated by hand.
        g.fillRoundedRectangle ({ 389.75f, 40.0f, 180.45f, 19.3f }, 3.0f);
        g.setColour (engraving);
        // dir mirrors one triangle for both buttons: the base lies 3 units behind the centre and
        // the tip 4 ahead, to the left for -1 and to the right for 1.
        for (auto [button, dir] : { std::pair { layout::presetPrevButton, -1.0f }, std::pair { layout::presetNextButton, 1.0f } })
        {
            const auto r = icon (button);
            juce::Path arrow;
            arrow.addTriangle (r.getCentreX() - 3.0f * dir, r.getY() + 2.0f, r.getCentreX() - 3.0f * dir, r.getBottom() - 2.0f,
                               r.getCentreX() + 4.0f * dir, r.getCentreY());
            g.fillPath (arrow);
        }

        // Knob wells, value plates and captions above the plates.
        g.setFont (font (10.5f, true));
        for (const auto& k : kKnobs)
        {
            g.setColour (juce::Colour (0xFF0F1114));
            // Slightly wider than the 0.86 used for the knob itself, so a dark ring remains
            // visible around it.
            const float d = std::min (k.bounds.getWidth(), k.bounds.getHeight()) * 0.9f;
            g.fillEllipse (k.bounds.withSizeKeepingCentre (d, d));
        }
        // A second pass, so that no well drawn for a later knob can cover the plate or caption of
        // an earlier one.
        for (const auto& k : kKnobs)
        {
            g.setColour (plate);
            g.fillRoundedRectangle (k.valuePlate.reduced (2.0f, 2.0f), 3.0f);
            g.setColour (engraving);
            // A caption 12 high, moved up by 13, ends one unit above the plate's bounds. The 30
            // units added at each side give long words room beyond a narrow plate.
            g.drawText (k.label, k.valuePlate.withHeight (12.0f).translated (0.0f, -13.0f).expanded (30.0f, 0.0f), juce::Justification::centred);
        }
        for (const auto& s : kSwitches)
        {
            g.setColour (engraving);
            g.drawText (s.label, s.bounds.withHeight (14.0f).translated (0.0f, -12.0f), juce::Justification::centred);
            g.setFont (font (8.5f));
            // ON sits at the top and OFF at the bottom, in step with the lever, which is up in the
            // frame that means on.
            g.drawText ("ON", s.bounds.withHeight (12.0f).translated (0.0f, 6.0f).withTrimmedLeft (s.bounds.getWidth() * 0.62f), juce::Justification::centredLeft);
            g.drawText ("OFF", s.bounds.withHeight (12.0f).withY (s.bounds.getBottom() - 18.0f).withTrimmedLeft (s.bounds.getWidth() * 0.62f), juce::Justification::centredLeft);
            // Puts back the caption font that the small ON and OFF labels replaced; the next
            // switch and the MODE caption rely on it.
            g.setFont (font (10.5f, true));
        }
        g.setColour (plate);
        g.fillRoundedRectangle (layout::modeLabel.expanded (8.0f, 1.0f), 3.0f);
        g.setColour (engraving);
        g.drawText ("MODE", layout::modeLabel.withHeight (12.0f).translated (0.0f, -14.0f), juce::Justification::centred);

        // Meter windows: cut out exactly where the bars are projected, framed in
        // pairs, with a caption under each group.
        struct Group { size_t first, last; const char* caption; };
        // The numbers index layout::meters and both ends are included. LUFS has a single bar, so
        // its first and last are the same.
        for (const auto& group : { Group { 0, 1, "OUT" }, Group { 2, 3, "TRUE PEAK" }, Group { 4, 5, "GR" }, Group { 6, 6, "LUFS" } })
        {
            // The union of the outer two bars spans the whole group, including the gap between a
            // pair.
            const auto window = meterWindow (layout::meters[group.first]).getUnion (meterWindow (layout::meters[group.last]));
            g.setColour (juce::Colour (0xFF07080A));
            g.fillRoundedRectangle (window.expanded (4.0f), 2.5f);
            g.setColour (knobRim);
            g.drawRoundedRectangle (window.expanded (4.0f), 2.5f, 1.0f);
            g.setColour (engraving);
            g.setFont (font (8.0f, true));
            // Starts 7 units below the bars, which is 3 below the frame drawn 4 units outside
            // them.
            g.drawText (group.caption, window.withY (window.getBottom() + 7.0f).withHeight (10.0f).expanded (16.0f, 0.0f), juce::Justification::centred);
        }
        // Clear to full transparency: the bars are painted beneath the base image.
        g.setColour (juce::Colours::transparentBlack);
        // An ordinary fill with a transparent colour blends and changes nothing; passing true to
        // the internal context's fillRect overwrites the pixels instead. Growing by one unit and
        // rounding outwards to whole units leaves no half-covered edge over a bar.
        for (const auto& meter : layout::meters)
            g.getInternalContext().fillRect (meterWindow (meter).expanded (1.0f).getSmallestIntegerContainer(), true);
        return image;
    }

    // Returns false if the file cannot be opened or encoded. The result of createDirectory is not
    // looked at here, because a folder that is not there makes the open fail.
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // FileOutputStream opens an existing file at its end, so without this a second run would
        // append to the old image.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    // Lays out every frame of every strip as small pictures for viewing at a glance. The two
    // vectors run in parallel, one frame count for each strip, and no count may be zero, since it
    // divides the image height.
    juce::Image contactSheet (const std::vector<std::pair<juce::String, juce::Image>>& strips, const std::vector<int>& frameCounts)
    {
        // Counts round up to whole rows: 128 frames take 4 rows, 30 or 5 frames take one. Five
        // knobs, two switches and the mode strip make 23 rows, or 1104 pixels.
        constexpr int thumb = 48, perRow = 32;
        int rows = 0;
        for (int frames : frameCounts)
            rows += (frames + perRow - 1) / perRow;
        juce::Image sheet (juce::Image::ARGB, 140 + perRow * thumb, rows * thumb, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xFF202020));
        int row = 0;
        for (size_t s = 0; s < strips.size(); ++s)
        {
            const auto& image = strips[s].second;
            const int frames = frameCounts[s];
            const int fh = image.getHeight() / frames;
            g.setColour (juce::Colours::white);
            g.setFont (11.0f);
            g.drawText (strips[s].first, 4, row * thumb, 132, thumb, juce::Justification::centredLeft);
            // Frame 40 goes to column 8 of the strip's second row. Each frame is stretched to the
            // square thumbnail, so the proportions of oblong controls are not kept.
            for (int k = 0; k < frames; ++k)
                g.drawImage (image, 140 + (k % perRow) * thumb, (row + k / perRow) * thumb, thumb, thumb, 0, k * fh, image.getWidth(), fh, false);
            // Has to advance by the same rounding as the row count above, or the strips would
            // overlap or run off the sheet.
            row += (frames + perRow - 1) / perRow;
        }
        return sheet;
    }
}

// Exits with 2 for a missing folder argument, 1 if any image could not be written and 0 otherwise.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (argc < 2)
    {
        std::cerr << "usage: nimbra-artwork <resources folder> [--contact-sheet <file.png>]\n";
        return 2;
    }

    // getChildFile returns an absolute path as it is, so the argument may be relative to the
    // working directory or absolute.
    const juce::File resources (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto filmstrips = resources.getChildFile ("Filmstrips");
    std::vector<std::pair<juce::String, juce::Image>> strips;
    std::vector<int> frameCounts;
    // Each later write is joined with &=, which does not short-circuit: after one failure the
    // remaining images are still attempted.
    bool ok = writePng (baseImage(), resources.getChildFile ("Nimbra Base Image.png"));

    for (const auto& knob : kKnobs)
    {
        const auto image = frameStrip (knob.bounds, kKnobFrames, [] (juce::Graphics& g, juce::Rectangle<float> frame, int k) {
            drawKnob (g, frame, static_cast<float> (k) / static_cast<float> (kKnobFrames - 1));
        });
        // The whole strip is kept for the contact sheet, even where the files on disk hold it in
        // parts. Copying a juce::Image shares its pixels, so this costs little.
        strips.push_back ({ knob.name, image });
        frameCounts.push_back (kKnobFrames);
        if (juce::String (knob.name) == "Gain")
        {
            // Four files of 32 frames each.
            const int partHeight = image.getHeight() / 4;
            // Part 0 holds frames 0 to 31 and part 3 holds 96 to 127. The cut never splits a
            // frame, because the height is a multiple of 128. A clipped image is only a view of
            // the strip, and createCopy gives each part pixels of its own.
            for (int part = 0; part < 4; ++part)
                ok &= writePng (image.getClippedImage ({ 0, part * partHeight, image.getWidth(), partHeight }).createCopy(),
                                filmstrips.getChildFile ("Knob Movement - Gain_part" + juce::String (part) + ".png"));
        }
        else
        {
            ok &= writePng (image, filmstrips.getChildFile ("Knob Movement - " + juce::String (knob.name) + ".png"));
        }
    }

    for (const auto& s : kSwitches)
    {
        const auto image = frameStrip (s.bounds, kToggleFrames, [] (juce::Graphics& g, juce::Rectangle<float> frame, int k) { drawSwitch (g, frame, k); });
        strips.push_back ({ s.name, image });
        frameCounts.push_back (kToggleFrames);
        ok &= writePng (image, filmstrips.getChildFile ("Vertical Toggle Movement - " + juce::String (s.name) + ".png"));
    }

    // In frame k button k is the lit one, so the frame number equals the mode's index.
    const auto mode = frameStrip (layout::modeStrip, kModeFrames, [] (juce::Graphics& g, juce::Rectangle<float> frame, int k) { drawModeFrame (g, frame, k); });
    strips.push_back ({ "Mode", mode });
    frameCounts.push_back (kModeFrames);
    ok &= writePng (mode, filmstrips.getChildFile ("Mode Movement.png"));

    // The option is recognised only in this position and with a file name after it; anything else
    // there is ignored. Its path is relative to the working directory, not to the resources
    // folder.
    if (argc >= 4 && juce::String (argv[2]) == "--contact-sheet")
        ok &= writePng (contactSheet (strips, frameCounts), juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));

    if (! ok)
    {
        std::cerr << "nimbra-artwork: could not write the images into " << resources.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
