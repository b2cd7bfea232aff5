/*
 * Checks the MIDI learn card's layout and the message it shows at each stage of learning. The
 * manager belongs to the processor, so each test declares the processor first and the overlay,
 * which is given the manager, is destroyed before it.
 */
#include "editor/MidiLearnComponent.h"
#include "processor/PluginProcessor.h"
#include "state/Parameters.h"

#include <gtest/gtest.h>

TEST (MidiLearnOverlay, CardGeometryFollowsTheWindow)
{
    KRNimbraAudioProcessor processor;
    auto& manager = processor.midiLearnManager;
    manager.startLearning();
    MidiLearnOverlay overlay (manager, {}, {});

    overlay.setSize (600, 400);
    // The card is 60 % of the width, 30 % of the height and starts 6 % down: 360, 120 and 24 here,
    // centred at x = 120.
    EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (120, 24, 360, 120));
    EXPECT_EQ (overlay.getTextBounds(), juce::Rectangle<int> (144, 40, 312, 44));
    EXPECT_EQ (overlay.getCancelButton().getBounds(), juce::Rectangle<int> (245, 100, 110, 30));
    EXPECT_TRUE (overlay.getCancelButton().isVisible());
    EXPECT_FALSE (overlay.getOkButton().isVisible());
    EXPECT_EQ (overlay.getMessage(), "Touch a MIDI control to begin");

    overlay.setSize (1400, 1200);
    // 60 % of 1400 would be 840 and 30 % of 1200 would be 360, but the card stops growing at 640 x
    // 200.
    EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (380, 72, 640, 200));
    EXPECT_EQ (overlay.getFontHeight(), 22.0f);
    manager.stopLearning();
}

TEST (MidiLearnOverlay, ShowsTheMappingMade)
{
    KRNimbraAudioProcessor processor;
    auto& manager = processor.midiLearnManager;
    manager.startLearning();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 10), 0);
    manager.processMidi (midi);
    // No message loop runs during the test, so the timer callback and later the overlay's refresh
    // are called by hand.
    manager.timerCallback();

    MidiLearnOverlay overlay (manager, [] (juce::Point<int>) { return Parameters::ceilingID; },
                              [&processor] (const juce::String& id) { return processor.apvts.getParameter (id)->getName (256); });
    overlay.setSize (600, 400);
    EXPECT_EQ (overlay.getMessage(), "Now touch a control in the plugin");
    manager.assignLearnedControl (Parameters::ceilingID);
    overlay.refresh();
    EXPECT_EQ (overlay.getMessage(), "Ceiling is now mapped to CC 7  (Ch 3)");
    EXPECT_TRUE (overlay.getOkButton().isVisible());
    overlay.getOkButton().onClick();
    EXPECT_EQ (manager.getLearnState(), MidiLearnManager::idle);
}
