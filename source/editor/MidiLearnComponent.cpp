/*
 * Guides the user through a MIDI learn on a card drawn over the dimmed editor. The
 * MidiLearnManager holds the state; the overlay reads it for its message and its button, and hands
 * back the parameter chosen by a click. It does not watch the manager, so its owner must call
 * refresh() after a state change.
 */
#include "editor/MidiLearnComponent.h"

MidiLearnOverlay::MidiLearnOverlay (MidiLearnManager& m,
                                    std::function<juce::String (juce::Point<int>)> parameterAtPoint,
                                    std::function<juce::String (const juce::String&)> displayName)
    : manager (m), parameterAt (std::move (parameterAtPoint)), displayNameFor (std::move (displayName))
{
    // The overlay takes clicks itself and lets its buttons take theirs, so the controls underneath
    // don't move while it is up.
    setInterceptsMouseClicks (true, true);
    for (auto* button : { &okButton, &cancelButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFFFFFFF));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xFF000000));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xFF000000));
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
        // Both buttons only end the learn; removing the overlay is left to the editor's
        // onStateChanged handler.
        button->onClick = [this] { manager.stopLearning(); };
    }
    refresh();
}

void MidiLearnOverlay::refresh()
{
    const auto state = manager.getLearnState();
    okButton.setVisible (state == MidiLearnManager::mapped);
    cancelButton.setVisible (state == MidiLearnManager::waitingForMidi || state == MidiLearnManager::waitingForControl);
    resized();
    repaint();
}

// Sizes the card from the overlay, within limits. At 960 x 540 it is 528 wide, its height of 97 is
// raised to 120, and it sits at (216, 32).
juce::Rectangle<int> MidiLearnOverlay::getCardBounds() const noexcept
{
    const int W = getWidth(), H = getHeight();
    const int width = juce::jlimit (360, 640, static_cast<int> (static_cast<float> (W) * 0.55f));
    const int height = static_cast<int> (juce::jlimit (120.0f, 200.0f, static_cast<float> (H) * 0.18f));
    return { (W - width) / 2, static_cast<int> (static_cast<float> (H) * 0.06f), width, height };
}

juce::Rectangle<int> MidiLearnOverlay::getTextBounds() const noexcept
{
    const auto card = getCardBounds();
    // Leaves margins of 24 and 16 and keeps 44 at the bottom for the button. A card 120 high has
    // 44 left for text.
    return { card.getX() + 24, card.getY() + 16, card.getWidth() - 48, std::max (0, std::max (0, card.getHeight() - 32) - 44) };
}

float MidiLearnOverlay::getFontHeight() const noexcept
{
    return std::min (static_cast<float> (getCardBounds().getHeight()) * 0.16f, 22.0f);
}

juce::String MidiLearnOverlay::getMessage() const
{
    switch (manager.getLearnState())
    {
        case MidiLearnManager::waitingForMidi: return "Touch a MIDI control to begin";
        case MidiLearnManager::waitingForControl: return "Now touch a control in the plugin";
        case MidiLearnManager::mapped:
        {
            const auto id = manager.getLastMappedParameterID();
            // Without a name function the parameter's ID is shown instead.
            const auto name = displayNameFor ? displayNameFor (id) : id;
            return name + " is now mapped to CC " + juce::String (manager.getLearnedCC()) + "  (Ch "
                 + juce::String (manager.getLearnedChannel()) + ")";
        }
        case MidiLearnManager::idle:
        default: return {};
    }
}

void MidiLearnOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xB8000000));
    const auto card = getCardBounds().toFloat();
    g.setColour (juce::Colour (0xFF1C1C1C));
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (juce::Colour (0x40FFFFFF));
    g.drawRoundedRectangle (card, 10.0f, 1.5f);
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.setFont (font.withHeight (getFontHeight()));
    g.drawFittedText (getMessage(), getTextBounds(), juce::Justification::centred, 3);
}

void MidiLearnOverlay::resized()
{
    const auto card = getCardBounds();
    // Both buttons share one place, since refresh() shows at most one of them at a time.
    const juce::Rectangle<int> bounds (card.getX() + card.getWidth() / 2 - 55, card.getY() + card.getHeight() - 44, 110, 30);
    okButton.setBounds (bounds);
    cancelButton.setBounds (bounds);
}

// Accepts a control only after a MIDI control has been touched; in other states the click is
// swallowed.
void MidiLearnOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (manager.getLearnState() != MidiLearnManager::waitingForControl)
        return;
    const auto position = event.getPosition();
    // The overlay fills the editor from its origin, so this position also holds in the editor's
    // coordinates, which parameterAt expects. Clicks on the card don't pick a control hidden
    // behind it.
    if (getCardBounds().contains (position) || ! parameterAt)
        return;
    const auto id = parameterAt (position);
    if (id.isNotEmpty())
        manager.assignLearnedControl (id);
}
