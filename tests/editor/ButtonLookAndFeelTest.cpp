/*
 * Checks what the button and preset drop-down look-and-feels draw and how they place text. They
 * paint into off-screen images, whose pixels are then read back, so no window is needed.
 */
#include "editor/BurgerMenuButtonLookAndFeel.h"
#include "editor/PresetDropdownLookAndFeel.h"
#include "editor/PresetNavButtonLookAndFeel.h"
#include "editor/PresetSaveButtonLookAndFeel.h"

#include <gtest/gtest.h>

TEST (ButtonLookAndFeels, ButtonsDrawNothing)
{
    BurgerMenuButtonLookAndFeel burger;
    PresetNavButtonLookAndFeel nav;
    PresetSaveButtonLookAndFeel save;
    juce::TextButton button ("Save");
    button.setSize (40, 20);

    // The image starts fully transparent, so a stroke or fill from one of the look-and-feels would
    // leave a non-zero alpha behind.
    juce::Image target (juce::Image::ARGB, 40, 20, true);
    {
        // The inner scope destroys the Graphics before the pixels are read, so that pending
        // drawing has reached the image.
        juce::Graphics g (target);
        for (juce::LookAndFeel_V4* lf : { static_cast<juce::LookAndFeel_V4*> (&burger), static_cast<juce::LookAndFeel_V4*> (&nav),
                                          static_cast<juce::LookAndFeel_V4*> (&save) })
        {
            button.setLookAndFeel (lf);
            button.paintEntireComponent (g, true);
        }
        // Detaches the last look-and-feel, so the button holds no pointer to it when the locals
        // are destroyed.
        button.setLookAndFeel (nullptr);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (target.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    EXPECT_EQ (burger.scale, 1.0f);
}

TEST (PresetDropdown, PlacesTheTextLabel)
{
    PresetDropdownLookAndFeel lf;
    juce::ComboBox box;
    box.setSize (200, 24);
    juce::Label label;
    for (float scale : { 1.0f, 1.5f })
    {
        lf.scale = scale;
        lf.positionComboBoxText (box, label);
        // The label is inset by 5 pixels on the left and right, 200 - 10 = 190, at both scales.
        // Only the font follows the scale: 12 pixels at 1.0 and 18 at 1.5.
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (5, 0, 190, 24));
        EXPECT_EQ (label.getFont().getHeight(), 12.0f * scale);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xFF000000));
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    }
}

TEST (PresetDropdown, PaintsThePopupList)
{
    PresetDropdownLookAndFeel lf;
    juce::Image target (juce::Image::ARGB, 180, 80, true);
    {
        juce::Graphics g (target);
        lf.drawPopupMenuBackground (g, 180, 80);
        // The flags after the area are separator, active and highlighted: this row is a
        // highlighted item, the next one a separator. The separator row starts at 60 and is 9
        // high, so its line falls at 60 + 9 / 2 = 64.
        lf.drawPopupMenuItem (g, { 0, 40, 180, 20 }, false, true, true, false, false, "", "", nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 0, 60, 180, 9 }, true, true, false, false, false, "", "", nullptr, nullptr);
    }
    // Outline, white fill, light-blue highlight, grey separator at y = 64 from x = 2 to 178.
    EXPECT_EQ (target.getPixelAt (0, 10), juce::Colour (0xFF000000));
    EXPECT_EQ (target.getPixelAt (90, 10), juce::Colour (0xFFFFFFFF));
    // The highlight is translucent, so the expected colour is computed by blending it over the
    // white fill.
    EXPECT_EQ (target.getPixelAt (90, 50), juce::Colour (0xFFFFFFFF).overlaidWith (juce::Colour (0x4CADD8E6)));
    EXPECT_EQ (target.getPixelAt (90, 64), juce::Colour (0xFF808080));
    // The pixels just past both ends of the line, and the one above it, must still be white, which
    // pins its extent.
    EXPECT_EQ (target.getPixelAt (1, 64), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (target.getPixelAt (178, 64), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (target.getPixelAt (90, 63), juce::Colour (0xFFFFFFFF));
}
