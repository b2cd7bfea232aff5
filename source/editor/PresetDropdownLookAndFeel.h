#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The preset selector: only the selected preset's text over the artwork, and a
// plain light popup list.
class PresetDropdownLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr float kFontHeight = 12.0f;

    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    // The editor's size factor, written on every resize.
    float scale = 1.0f;
};
