/*
 * Drives the editor's menu commands, preset files and MIDI learn against a real processor, then
 * checks parameters, preset state and mappings. Commands and clicks are called directly, but part
 * of their effect arrives through posted messages, so the tests dispatch pending messages before
 * reading such results. The last test instead opens and closes editors while a second thread
 * processes audio.
 */
#include "MessagePump.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "state/Parameters.h"

#include <gtest/gtest.h>

namespace
{
    // An editor in a real (virtual-display) window: menu commands act only while it shows.
    struct ShownEditor
    {
        ShownEditor() : editor (processor, processor.apvts)
        {
            editor.addToDesktop (0);
            editor.setVisible (true);
        }
        // Takes the window off the desktop while the editor is still whole; the members are
        // destroyed only after this body.
        ~ShownEditor() { editor.removeFromDesktop(); }

        // Returns the parameter in its own units, not the 0 to 1 position that
        // setValueNotifyingHost takes: a gain set to 0.75 reads back as 12.0.
        float value (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

        // Must stay declared before editor, which is built from it. Members are constructed in
        // this order and destroyed in reverse, so the editor goes first.
        KRNimbraAudioProcessor processor;
        KRNimbraAudioProcessorEditor editor;
    };

    struct TempFolder
    {
        TempFolder() { root.createDirectory(); }
        ~TempFolder() { root.deleteRecursively(); }
        juce::File root = juce::File::createTempFile ("nimbra-presets");
    };
}

TEST (EditorMenu, ResetRestoresDefaultsButKeepsTheFactoryIndex)
{
    ShownEditor e;
    ASSERT_TRUE (e.editor.isShowing());
    // Factory rows have item IDs starting at 2, so row 4 is ID 6.
    e.editor.getPresetDropdown().setSelectedId (2 + 4, juce::sendNotificationSync);
    dispatchPendingMessages();
    EXPECT_EQ (e.value (Parameters::gainID), 9.0f);

    e.editor.runMenuCommand (1);
    dispatchPendingMessages();
    // In the order of Parameters::allIDs(), in each parameter's own units.
    const float defaults[] = { 0.0f, -0.1f, 100.0f, 100.0f, 5.0f, 1.0f, 1.0f, 0.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (e.value (Parameters::allIDs()[i]), defaults[i], 1e-6f) << Parameters::allIDs()[i];
    EXPECT_EQ (e.editor.getPresetDropdown().getText(), "Default");

    // The drop-down reads Default, yet the index stayed at 4 through the reset, so next moves to
    // row 5 and not to row 0.
    e.editor.getPresetNextButton().onClick();
    EXPECT_EQ (e.editor.getPresetManager().currentFactoryIndex, 5);

    // A dismissed menu (0) and unknown IDs do nothing.
    e.editor.runMenuCommand (0);
    e.editor.runMenuCommand (42);
    EXPECT_EQ (e.editor.getPresetManager().currentFactoryIndex, 5);
}

TEST (EditorMenu, MidiLearnEndToEnd)
{
    ShownEditor e;
    auto& manager = e.processor.midiLearnManager;
    e.processor.setRateAndBufferSizeDetails (48000.0, 64);
    e.processor.prepareToPlay (48000.0, 64);

    // Choosing the learn command again while the overlay is open must leave it open and still
    // waiting for MIDI.
    e.editor.runMenuCommand (6);
    e.editor.runMenuCommand (6);
    ASSERT_NE (e.editor.getMidiLearnOverlay(), nullptr);
    EXPECT_EQ (e.editor.getNumChildComponents() > 0, true);
    EXPECT_EQ (manager.getLearnState(), MidiLearnManager::waitingForMidi);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 64), 0);
    e.processor.processBlock (buffer, midi);
    // Called by hand so that the controller seen by processBlock is picked up at once, without
    // waiting for a real timer.
    manager.timerCallback();
    dispatchPendingMessages();
    EXPECT_EQ (manager.getLearnState(), MidiLearnManager::waitingForControl);

    // Points resolve to parameters; a value label resolves to nothing.
    const auto gainCentre = e.editor.getKnob (0).getBounds().getCentre();
    EXPECT_EQ (e.editor.parameterIdAt (gainCentre), Parameters::gainID);
    EXPECT_EQ (e.editor.parameterIdAt (e.editor.getModeButton (2).getBounds().getCentre()), Parameters::modeID);
    EXPECT_EQ (e.editor.parameterIdAt (e.editor.getValueLabel (0).getBounds().getCentre()), "");

    auto* overlay = e.editor.getMidiLearnOverlay();
    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // A hand-made click on the overlay. gainCentre was measured in editor coordinates and is
    // passed unchanged as the position within the overlay, so it should hit the gain knob beneath.
    const juce::MouseEvent click (source, gainCentre.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, overlay, overlay, now,
                                  gainCentre.toFloat(), now, 1, false);
    overlay->mouseDown (click);
    dispatchPendingMessages();
    EXPECT_EQ (manager.getLearnState(), MidiLearnManager::mapped);
    EXPECT_EQ (overlay->getMessage(), "Gain is now mapped to CC 21  (Ch 1)");

    overlay->getOkButton().onClick();
    // The overlay is checked only after the messages have run. Closing it must keep the mapping
    // just made.
    dispatchPendingMessages();
    EXPECT_EQ (e.editor.getMidiLearnOverlay(), nullptr);
    EXPECT_EQ (manager.getMappings().size(), 1u);

    // Clearing mappings leaves the learn state alone.
    e.editor.runMenuCommand (7);
    EXPECT_TRUE (manager.getMappings().empty());
    EXPECT_EQ (manager.getLearnState(), MidiLearnManager::idle);
}

TEST (EditorMenu, PresetFilesSaveAndLoad)
{
    ShownEditor e;
    TempFolder temp;
    auto& presets = e.editor.getPresetManager();
    auto& manager = e.processor.midiLearnManager;
    // Makes one mapping without the overlay: the learn steps are called straight on the manager,
    // in the order it needs them, with the control assigned only after the controller has been
    // picked up. The mapping must be missing from the saved file and survive the load.
    manager.startLearning();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 5, 0), 0);
    manager.processMidi (midi);
    manager.timerCallback();
    manager.assignLearnedControl (Parameters::attackID);

    e.processor.apvts.getParameter (Parameters::gainID)->setValueNotifyingHost (0.75f);
    // The .txt extension is replaced: the preset is written as mix.nmb, and its folder becomes the
    // remembered preset folder.
    e.editor.savePresetFile (temp.root.getChildFile ("mix.txt"));
    const auto saved = temp.root.getChildFile ("mix.nmb");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_FALSE (saved.loadFileAsString().contains ("MIDI_MAPPINGS"));
    EXPECT_EQ (e.editor.getPresetDropdown().getText(), "mix");
    EXPECT_EQ (presets.presetFolder, temp.root);

    // Moves gain away from the saved value, so that reading 12.0 afterwards proves the file was
    // applied.
    e.processor.apvts.getParameter (Parameters::gainID)->setValueNotifyingHost (0.5f);
    e.editor.loadPresetFile (saved);
    dispatchPendingMessages();
    EXPECT_EQ (e.value (Parameters::gainID), 12.0f);
    EXPECT_EQ (presets.currentPresetName, "mix");
    EXPECT_EQ (manager.getMappings().size(), 1u);

    // From a user file, next loads row 0.
    e.editor.getPresetNextButton().onClick();
    EXPECT_EQ (presets.currentFactoryIndex, 0);
}

TEST (EditorMenu, BadPresetFilesChangeNothing)
{
    ShownEditor e;
    TempFolder temp;
    auto& presets = e.editor.getPresetManager();
    // Gain is moved off its default, so both a wrongly applied file and an unwanted reset would
    // show.
    e.processor.apvts.getParameter (Parameters::gainID)->setValueNotifyingHost (0.75f);

    const auto notXml = temp.root.getChildFile ("broken.nmb");
    notXml.replaceWithText ("not xml at all <<<");
    const auto wrongRoot = temp.root.getChildFile ("other.nmb");
    // Well-formed XML with the wrong root. Its gain of -5 would be visible if the root name were
    // not checked.
    wrongRoot.replaceWithText (R"(<?xml version="1.0"?><OTHER><PARAM id="gain" value="-5"/></OTHER>)");
    const auto empty = temp.root.getChildFile ("empty.nmb");
    empty.create();
    for (const auto& file : { notXml, wrongRoot, empty, temp.root.getChildFile ("missing.nmb") })
    {
        e.editor.loadPresetFile (file);
        dispatchPendingMessages();
        EXPECT_EQ (e.value (Parameters::gainID), 12.0f) << file.getFileName();
        EXPECT_EQ (presets.currentPresetName, "Default") << file.getFileName();
    }

    // A folder that cannot take the file: nothing is named after it.
    const auto blocker = temp.root.getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    // The parent of this path is a plain file, so the preset cannot be created and the save must
    // fail.
    e.editor.savePresetFile (blocker.getChildFile ("preset.nmb"));
    EXPECT_EQ (presets.currentPresetName, "Default");
    EXPECT_EQ (e.editor.getPresetDropdown().getText(), "Default");
}

// Has no expectations of its own: it passes when the run ends without a crash or hang.
TEST (EditorMenu, OpeningAndClosingWhileAudioRuns)
{
    KRNimbraAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 128);
    processor.prepareToPlay (48000.0, 128);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    });
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setSize (480 + i, 270 + i);
        // i % 5 gives positions 0, 0.25, 0.5, 0.75 and 1, which step through the five modes while
        // the audio thread is reading them.
        processor.apvts.getParameter (Parameters::modeID)->setValueNotifyingHost ((i % 5) / 4.0f);
        // Messages are dispatched on one pass in ten, so on the other passes an editor is
        // destroyed while its notifications may still be queued.
        if (i % 10 == 0)
            dispatchPendingMessages();
    }
    dispatchPendingMessages();
    // The thread must be stopped and joined before the processor it uses goes out of scope;
    // destroying a joinable std::thread would also end the program.
    running = false;
    audio.join();
}
