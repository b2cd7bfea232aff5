#pragma once

#include "processor/MidiLearnManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The overlay that guides a MIDI learn: dims the window, shows the current
// instruction on a card, and turns a click outside the card into the choice of
// the control under the pointer.
class MidiLearnOverlay : public juce::Component
{
public:
    MidiLearnOverlay (MidiLearnManager& manager,
                      std::function<juce::String (juce::Point<int>)> parameterAt,
                      std::function<juce::String (const juce::String&)> displayNameFor);

    // Shows the button that fits the learn state.
    void refresh();

    juce::Rectangle<int> getCardBounds() const noexcept;
    juce::Rectangle<int> getTextBounds() const noexcept;
    juce::String getMessage() const;
    float getFontHeight() const noexcept;
    juce::TextButton& getOkButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    juce::Font font { 18.0f };

private:
    MidiLearnManager& manager;
    std::function<juce::String (juce::Point<int>)> parameterAt;
    std::function<juce::String (const juce::String&)> displayNameFor;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };
};
