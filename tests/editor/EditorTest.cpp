/*
 * Checks the editor's layout, texts, mode display, switch animation, meters, preset stepping and
 * painting against a real processor, without putting it on the desktop. Input goes in through
 * labels, buttons, parameters or the published meter values. Changes that travel by posted message
 * need dispatchPendingMessages before they are read, while meters and animation are advanced by
 * calling timerCallback directly. The fixture sets the artwork folder before it builds the editor.
 */
#include "MessagePump.h"
#include "editor/AssetLibrary.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "state/Parameters.h"

#include <gtest/gtest.h>

namespace
{
    // The artwork the build rendered, in place of a bundle's.
    KRNimbraAudioProcessor& withBuiltArtwork (KRNimbraAudioProcessor& processor)
    {
        AssetLibrary::setEditorsFolder (juce::File (NIMBRA_BUILT_RESOURCES));
        return processor;
    }

    struct EditorFixture
    {
        // withBuiltArtwork wraps the constructor argument so that the folder is set before the
        // editor's constructor runs; the constructor body would be too late.
        EditorFixture() : editor (withBuiltArtwork (processor), processor.apvts) {}

        float value (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

        // Types into a knob's value label and presses Return.
        void type (int knob, const juce::String& text)
        {
            auto& label = editor.getValueLabel (knob);
            label.showEditor();
            auto* textEditor = label.getCurrentTextEditor();
            // The text is set without a change notification, so the value is committed by the
            // Return key that follows.
            textEditor->setText (text, false);
            textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            // The text editor reports Return through a posted message.
            dispatchPendingMessages();
        }

        // Declared before editor, which refers to it, so that it is built first and destroyed
        // last.
        KRNimbraAudioProcessor processor;
        KRNimbraAudioProcessorEditor editor;
    };
}

TEST (Editor, LayoutScalesAndCentresTheCanvas)
{
    EditorFixture f;
    struct Row { int w, h; juce::Rectangle<int> canvas, gainStrip; };
    // The canvas keeps its shape and is centred in the spare width. At 1920 x 540 the height
    // limits the scale to 1, leaving (1920 - 960) / 2 = 480 on each side, so the strip moves from
    // x = 346 to 826. At 480 x 270 everything halves: 346 becomes 173 and 254 becomes 127.
    const Row rows[] = {
        { 960, 540, { 0, 0, 960, 540 }, { 346, 189, 254, 259 } },
        { 1920, 540, { 480, 0, 960, 540 }, { 826, 189, 254, 259 } },
        { 480, 270, { 0, 0, 480, 270 }, { 173, 94, 127, 130 } },
        { 961, 541, { 0, 0, 961, 541 }, { 347, 189, 254, 259 } },
    };
    for (const auto& row : rows)
    {
        // The rows share one editor, so each size is also a resize from the one before and must
        // carry nothing over.
        f.editor.setSize (row.w, row.h);
        EXPECT_EQ (f.editor.getScaledBaseImageBounds(), row.canvas) << row.w << " x " << row.h;
        EXPECT_EQ (f.editor.getStripBounds (0), row.gainStrip) << row.w << " x " << row.h;
    }
}

TEST (Editor, OpensWithTheDefaultTexts)
{
    EditorFixture f;
    const char* expected[] = { "0.0 dB", "-0.1 dBTP", "100.0 %", "100.0 %", "5.0 ms" };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (f.editor.getValueLabel (k).getText(), expected[k]);
    EXPECT_EQ (f.editor.getModeLabel().getText(), "Modern");
    EXPECT_EQ (f.editor.getPresetDropdown().getText(), "Default");
    EXPECT_EQ (f.editor.getWidth(), 960);
}

TEST (Editor, TypedValuesAreClampedAndSnapped)
{
    EditorFixture f;
    struct Row { int knob; const char* typed; const juce::String* id; float value; const char* shown; };
    // -30 and 150 are clamped to the range ends, and 12.34 snaps to one decimal. The order matters
    // for the last row: gain stands at 12.3 by then, so reading 0.0 shows that text without a
    // number sets zero and does not keep the old value.
    const Row rows[] = {
        { 1, "-30", &Parameters::ceilingID, -24.0f, "-24.0 dBTP" },
        { 2, "150", &Parameters::releaseID, 100.0f, "100.0 %" },
        { 0, "12.34", &Parameters::gainID, 12.3f, "12.3 dB" },
        { 0, "letters", &Parameters::gainID, 0.0f, "0.0 dB" },
    };
    for (const auto& row : rows)
    {
        f.type (row.knob, row.typed);
        EXPECT_NEAR (f.value (*row.id), row.value, 1e-4f) << row.typed;
        EXPECT_EQ (f.editor.getValueLabel (row.knob).getText(), row.shown) << row.typed;
    }

    // Opening the label's editor offers the number alone, selected.
    f.type (0, "3.5");
    auto& label = f.editor.getValueLabel (0);
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    EXPECT_EQ (editor->getText(), "3.5");
    // The range 0 to 3 covers the whole of "3.5"; the unit shown in the label is left out while
    // editing.
    EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, 3));
    // Passing true discards the edit, so closing the label changes no parameter.
    label.hideEditor (true);
}

TEST (Editor, ModeFollowsButtonsAndAutomation)
{
    EditorFixture f;
    f.editor.getModeButton (4).onClick();
    dispatchPendingMessages();
    EXPECT_EQ (f.value (Parameters::modeID), 4.0f);
    EXPECT_EQ (f.editor.getModeLabel().getText(), "Loud");
    EXPECT_EQ (f.editor.getCurrentModeIndex(), 4);

    // Automation arriving as a raw value of 2.6 selects index 3.
    auto* mode = f.processor.apvts.getParameter (Parameters::modeID);
    // setValueNotifyingHost takes a 0 to 1 position, so the raw value is converted first.
    mode->setValueNotifyingHost (mode->convertTo0to1 (2.6f));
    dispatchPendingMessages();
    EXPECT_EQ (f.editor.getModeLabel().getText(), "Punch");
}

TEST (Editor, SwitchesAnimateTowardsTheirState)
{
    EditorFixture f;
    auto* truePeak = f.processor.apvts.getParameter (Parameters::truePeakID);
    truePeak->setValueNotifyingHost (0.0f);
    dispatchPendingMessages();
    const auto& lf = f.editor.getToggleLookAndFeel (true);
    ASSERT_EQ (lf.numFrames, 30);

    // Three frames a tick towards the switch's end frame. The editor's own timer
    // may tick once while messages are dispatched (slow builds make that likely),
    // so the run is compared from the frame the first tick reached.
    const auto expectRun = [&] (std::vector<int> expected) {
        std::vector<int> frames;
        for (int tick = 0; tick < 10; ++tick)
        {
            f.editor.timerCallback();
            frames.push_back (lf.currentFrame);
        }
        // If the first frame is already the second expected one, the editor's own timer ticked
        // once beforehand. Dropping the first entry, from this lambda's own copy, lines the two
        // runs up again, and one frame fewer is compared.
        if (frames[0] == expected[1])
            expected.erase (expected.begin());
        EXPECT_EQ (std::vector<int> (frames.begin(), frames.begin() + static_cast<long> (expected.size())), expected);
    };
    // Off is the last frame, 29. Nine steps of 3 reach 27, and the tenth stops at 29 because 30
    // would pass the end of the strip.
    expectRun ({ 3, 6, 9, 12, 15, 18, 21, 24, 27, 29 });

    truePeak->setValueNotifyingHost (1.0f);
    dispatchPendingMessages();
    // Back on runs down from 29 to 2, where the last step is cut short at 0.
    expectRun ({ 26, 23, 20, 17, 14, 11, 8, 5, 2, 0 });
}

TEST (Editor, MetersFollowThePublishedValues)
{
    EditorFixture f;
    auto& m = f.processor.meters;
    // With no audio processed, the seven bars rest at the bottom of their scale, -30.
    f.editor.timerCallback();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (f.editor.getMeterBar (i).level, -30.0f) << i;

    m.outputRmsDb[0] = 10.0f;
    // Both channels get the same reduction, so the expected result does not depend on how they are
    // combined.
    m.gainReductionDb[0] = 12.0f;
    m.gainReductionDb[1] = 12.0f;
    m.shortTermLoudness = -std::numeric_limits<float>::infinity();
    f.editor.timerCallback();
    // 10 dB is clamped to the top of the bar, 6. A reduction is drawn upwards from the bottom, so
    // 12 dB gives -30 + 12 = -18, while its label keeps the plain 12.00. Minus infinity must end
    // at -30 and not spoil the bar.
    EXPECT_EQ (f.editor.getMeterBar (0).level, 6.0f);
    EXPECT_EQ (f.editor.getMeterBar (4).level, -18.0f);
    EXPECT_EQ (f.editor.getMeterBar (4).peakLabelText(), "12.00");
    EXPECT_EQ (f.editor.getMeterBar (6).level, -30.0f);
}

TEST (Editor, PresetStepping)
{
    EditorFixture f;
    // Default sits just before row 0, so next reaches the first factory preset and previous
    // returns from it to Default.
    f.editor.getPresetNextButton().onClick();
    EXPECT_EQ (f.editor.getPresetDropdown().getText(), "1. Pop Very Soft Air TP");
    f.editor.getPresetPrevButton().onClick();
    EXPECT_EQ (f.editor.getPresetDropdown().getText(), "Default");

    // Item IDs are the row plus 2, while titles count from 1, so row 140 has ID 142 and a title
    // starting with 141.
    f.editor.getPresetDropdown().setSelectedId (2 + 140, juce::sendNotificationSync);
    EXPECT_EQ (f.editor.getPresetManager().currentFactoryIndex, 140);
    EXPECT_EQ (f.editor.getPresetDropdown().getText(), "141. RnB Soul Very Soft Air TP");
    f.editor.getPresetNextButton().onClick();
    EXPECT_EQ (f.editor.getPresetManager().currentFactoryIndex, 141);
}

TEST (Editor, PaintsArtworkAndFollowsTheKnobs)
{
    EditorFixture f;
    auto snapshot = [&f] { return f.editor.createComponentSnapshot (f.editor.getLocalBounds()); };
    const auto before = snapshot();
    f.type (0, "20");
    const auto after = snapshot();

    // Not blank: the artwork covers the canvas.
    EXPECT_NE (before.getPixelAt (480, 100), juce::Colour (0xFF000000));

    const auto& gain = f.editor.getStripBounds (0);
    // Compares every second pixel in both directions over the gain strip. More than 10 differing
    // samples are required, so a stray pixel does not count as the knob having moved.
    int changed = 0;
    for (int y = gain.getY(); y < gain.getBottom(); y += 2)
        for (int x = gain.getX(); x < gain.getRight(); x += 2)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 10);

    // Opening and closing the window many times leaves nothing behind.
    ASSERT_TRUE (f.processor.hasEditor());
    // Each temporary pointer destroys its editor at the end of the statement, while the fixture's
    // own editor stays open.
    for (int i = 0; i < 20; ++i)
        std::unique_ptr<juce::AudioProcessorEditor> (f.processor.createEditor());
}
