/*
 * Draws the preset selector's text and its popup list in fixed black-on-white colours. The box
 * label and the popup items take their font size from the shared scale factor, while the 5 pixel
 * side margins stay the same at every size.
 */
#include "editor/PresetDropdownLookAndFeel.h"

// JUCE calls this when it lays out the box, so scale must be set beforehand or the label keeps its
// old font size.
void PresetDropdownLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (5, 0, box.getWidth() - 10, box.getHeight());
    label.setFont (juce::Font (kFontHeight * scale));
    label.setColour (juce::Label::textColourId, juce::Colour (0xFF000000));
    label.setJustificationType (juce::Justification::centredLeft);
}

void PresetDropdownLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (0xFFFFFFFF));
    g.setColour (juce::Colour (0xFF000000));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height)), 1.0f);
}

void PresetDropdownLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                   bool, bool isHighlighted, bool, bool, const juce::String& text,
                                                   const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        const int left = area.getX() + 2;
        const int right = area.getRight() - 2;
        // An item 4 pixels wide or less leaves no room between the margins and gets no line.
        if (right > left)
        {
            g.setColour (juce::Colour (0xFF808080));
            g.fillRect (left, area.getY() + area.getHeight() / 2, right - left, 1);
        }
        return;
    }

    if (isHighlighted)
    {
        // The alpha 0x4C is about 30 percent, so the white background shows through the highlight.
        g.setColour (juce::Colour (0x4CADD8E6));
        g.fillRect (area);
    }

    g.setColour (juce::Colour (0xFF000000));
    g.setFont (kFontHeight * scale);
    // Too long a name ends in an ellipsis.
    g.drawText (text, area.reduced (5, 0), juce::Justification::centredLeft, true);
}
