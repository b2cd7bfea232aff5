// The editor's controls: knobs with typed values, switches, mode selector,
// meter bars and the preset part of the task bar.

#include "editor/AssetLibrary.h"
#include "editor/PluginEditor.h"
#include "editor/ResourcesFolder.h"
#include "processor/PluginProcessor.h"
#include "state/FactoryPresets.h"
#include "state/Parameters.h"

namespace
{
    // The knobs show the continuous parameters in the table's order.
    const Parameters::Range& knobRange (size_t knob)
    {
        return Parameters::ranges()[knob];
    }

    juce::String suffixOf (const Parameters::Range& range)
    {
        return juce::String (" ") + range.unit;
    }
    // JUCE keeps item id 0 for "nothing selected", so ids start at 1; factory preset i has id i +
    // 2.
    constexpr int kLoadCustomPresetId = 1;
    constexpr int kFirstFactoryPresetId = 2;

    juce::String valueText (double value, const juce::String& suffix)
    {
        return juce::String (value, 1) + suffix;
    }

    int modeIndexFor (float value)
    {
        // The mode travels as a float: 0.9996 rounds to 1. The limits keep the result usable as an
        // index into modeNames().
        return juce::jlimit (0, Parameters::kNumModes - 1, juce::roundToInt (value));
    }

    juce::Font loadCustomFont (const juce::Font& fallback)
    {
        // A missing, unreadable or empty file, or one that gives no typeface, falls through to the
        // fallback font.
        const auto file = getResourcesFolder().getChildFile ("DMSans-Regular.ttf");
        juce::MemoryBlock bytes;
        if (file.existsAsFile() && file.loadFileAsData (bytes) && bytes.getSize() > 0)
            if (auto typeface = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize()))
                return juce::Font (typeface);
        return fallback;
    }
}

// Sets up every control once. Knobs are configured before their attachments connect them to the
// parameters, the labels are filled after that, and controlsInitialised is set last, when
// everything it vouches for exists.
void KRNimbraAudioProcessorEditor::initializeControls()
{
    customFont = loadCustomFont (customFont);

    // The first editor waits here while the artwork is decoded; later ones with the same folder
    // get the finished library at once.
    const auto& assets = AssetLibrary::forEditors();
    gainKnobLookAndFeel.setFilmstrips ({ assets.gainKnobParts.begin(), assets.gainKnobParts.end() }, 128);
    ceilingKnobLookAndFeel.setFilmstrips ({ assets.ceilingKnob }, 128);
    releaseKnobLookAndFeel.setFilmstrips ({ assets.releaseKnob }, 128);
    attackKnobLookAndFeel.setFilmstrips ({ assets.attackKnob }, 128);
    lookaheadKnobLookAndFeel.setFilmstrips ({ assets.lookaheadKnob }, 128);
    truePeakToggleLookAndFeel.setFilmstrip (assets.truePeakToggle, 30);
    airToggleLookAndFeel.setFilmstrip (assets.airToggle, 30);
    modeFilmstrip = assets.modeStrip;

    setupTaskbar();

    for (int k = 0; k < kKnobs; ++k)
        setUpKnob (k);
    // Attaching gives the slider its parameter's range and current value, and from then on carries
    // changes both ways.
    for (size_t k = 0; k < kKnobs; ++k)
        sliderAttachments[k] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, knobRange (k).id, knobSliders[k]);

    airButton.setLookAndFeel (&airToggleLookAndFeel);
    truePeakButton.setLookAndFeel (&truePeakToggleLookAndFeel);
    airAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, Parameters::airID, airButton);
    truePeakAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, Parameters::truePeakID, truePeakButton);
    for (auto* button : { &truePeakButton, &airButton })
    {
        addAndMakeVisible (*button);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    // A slider whose value did not change on attaching calls no listener, so the labels are
    // written here rather than left to sliderValueChanged().
    for (size_t k = 0; k < kKnobs; ++k)
        valueLabels[k].setText (valueText (knobSliders[k].getValue(), suffixOf (knobRange (k))), juce::dontSendNotification);

    // The parameters keep a bare pointer to this editor, so each registration has to be removed
    // before the editor is destroyed.
    for (const auto& id : Parameters::allIDs())
        valueTreeState.addParameterListener (id, this);

    for (int i = 0; i < kModes; ++i)
    {
        auto& button = modeButtons[static_cast<size_t> (i)];
        // Without text and almost transparent, the button is little more than a click area.
        button.setButtonText ({});
        button.setAlpha (0.01f);
        button.setClickingTogglesState (false);
        // A click writes the parameter alone. The label and the strip follow through
        // parameterChanged(), so a click and host automation take the same path. The host works
        // with values from 0 to 1, hence the conversion.
        button.onClick = [this, i] {
            if (auto* mode = valueTreeState.getParameter (Parameters::modeID))
                mode->setValueNotifyingHost (mode->convertTo0to1 (static_cast<float> (i)));
        };
        addAndMakeVisible (button);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    // The listener reports later changes only, so the mode already in force is read and shown
    // here.
    const int m = modeIndexFor (valueTreeState.getRawParameterValue (Parameters::modeID)->load());
    modeLabel.setText (Parameters::modeNames()[m], juce::dontSendNotification);
    modeLabel.setJustificationType (juce::Justification::centred);
    modeLabel.setFont (juce::Font (11.0f));
    modeLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    currentModeIndex = m;
    addAndMakeVisible (modeLabel);

    configureMeterBars();

    // At alpha 0 JUCE paints none of these controls but still sends them the mouse.
    for (auto& slider : knobSliders)
        slider.setAlpha (0.0f);
    truePeakButton.setAlpha (0.0f);
    airButton.setAlpha (0.0f);

    controlsInitialised = true;
}

void KRNimbraAudioProcessorEditor::setUpKnob (int k)
{
    const auto index = static_cast<size_t> (k);
    auto& slider = knobSliders[index];
    auto& label = valueLabels[index];
    const auto& spec = knobRange (index);
    // In the order of knobRange(): one index picks the slider, its label, its parameter and its
    // look-and-feel, so reordering one table without the other would pair a knob with the wrong
    // artwork.
    FilmstripKnobLookAndFeel* lookAndFeels[] = { &gainKnobLookAndFeel, &ceilingKnobLookAndFeel, &releaseKnobLookAndFeel,
                                                 &attackKnobLookAndFeel, &lookaheadKnobLookAndFeel };

    slider.setLookAndFeel (lookAndFeels[index]);
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    slider.addListener (this);
    addAndMakeVisible (slider);

    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (13.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    // One click opens the text editor, and losing focus does not discard what was entered.
    label.setEditable (true, false, false);
    label.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (label);

    const auto suffix = suffixOf (spec);
    // The unit is taken off while editing: with a unit of dB, "-3.0 dB" opens as "-3.0", all
    // selected, so that typing replaces it. The label is captured by reference and has to outlive
    // the callback.
    label.onEditorShow = [&label, suffix] {
        auto text = label.getText();
        if (suffix.isNotEmpty() && text.endsWith (suffix))
            text = text.dropLastCharacters (suffix.length());
        if (auto* editor = label.getCurrentTextEditor())
        {
            editor->setText (text.trim(), false);
            editor->selectAll();
        }
    };

    label.onEditorHide = [this, &slider, &label, id = spec.id, min = spec.min, max = spec.max, suffix] {
        // getDoubleValue() reads the leading number, ignoring a unit after it, and gives 0 when
        // there is none; either way the result is held within the parameter's range.
        const float v = juce::jlimit (min, max, static_cast<float> (label.getText().getDoubleValue()));
        if (auto* parameter = valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
        // Set without notification, the slider does not call sliderValueChanged(), so the label's
        // text is written separately below.
        slider.setValue (v, juce::dontSendNotification);
        label.setText (valueText (v, suffix), juce::dontSendNotification);
        repaint();
    };
}

void KRNimbraAudioProcessorEditor::configureMeterBars()
{
    struct Setup { float minDb, maxDb; juce::Colour colour; bool inverted; float labelOffset; };
    const juce::Colour white (0xFFFFFFFF), loudness (0xFF0CC0DF);
    // One row per meter, in the order of meterBars. A row left out would be zero-filled, giving a
    // bar whose range runs from 0 to 0 dB.
    const Setup setups[kMeters] = { { -30, 6, white, false, 0 }, { -30, 6, white, false, 0 }, { -30, 6, white, false, 0 },
                                    { -30, 6, white, false, 0 }, { -30, 0, white, true, 30 }, { -30, 0, white, true, 30 },
                                    { -30, 0, loudness, false, 0 } };
    for (size_t i = 0; i < kMeters; ++i)
    {
        auto& bar = meterBars[i];
        bar.minDb = setups[i].minDb;
        bar.maxDb = setups[i].maxDb;
        // -30 is the minDb of every row, so each bar starts at the bottom of its range.
        bar.level = bar.peak = -30.0f;
        bar.colour = setups[i].colour;
        bar.inverted = setups[i].inverted;
        bar.labelOffset = setups[i].labelOffset;
    }
}

// Runs for drags and also for parameter changes that the attachment passes to the slider. The
// slider itself is transparent, so the editor's strip behind it has to be repainted for the knob
// to be seen moving.
void KRNimbraAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    for (size_t k = 0; k < kKnobs; ++k)
    {
        if (slider != &knobSliders[k])
            continue;
        valueLabels[k].setText (valueText (slider->getValue(), suffixOf (knobRange (k))), juce::dontSendNotification);
        repaintInside (stripBounds[k]);
    }
}

void KRNimbraAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The editor listens to every parameter, but knobs and switches are kept up to date by their
    // attachments; only the mode buttons have none.
    if (parameterID != Parameters::modeID)
        return;

    // May arrive on any thread: the visible change happens on the message thread,
    // and not at all once the editor is gone.
    const int m = modeIndexFor (newValue);
    // Looked up before posting and captured by value, so the message needs nothing from this
    // call's stack.
    const auto name = Parameters::modeNames()[m];
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KRNimbraAudioProcessorEditor> (this), m, name] {
        if (safe == nullptr)
            return;
        safe->currentModeIndex = m;
        safe->modeLabel.setText (name, juce::dontSendNotification);
        // Entry 7 is the mode's strip; the knobs use the entries from 0 to kKnobs - 1.
        safe->repaintInside (safe->stripBounds[7]);
    });
}

void KRNimbraAudioProcessorEditor::setupTaskbar()
{
    burgerButton.onClick = [this] { showBurgerMenuDropdown(); };
    presetSaveButton.onClick = [this] { onPresetSaveClicked(); };
    // setLookAndFeel() stores no ownership: these objects must exist by now and outlast the
    // controls that use them. A null one would leave the control with its parent's look.
    burgerButton.setLookAndFeel (burgerMenuLookAndFeel.get());
    presetSaveButton.setLookAndFeel (presetSaveLookAndFeel.get());
    presetDropdown.setLookAndFeel (presetDropdownLookAndFeel.get());
    presetPrevButton.setLookAndFeel (presetNavLookAndFeel.get());
    presetNextButton.setLookAndFeel (presetNavLookAndFeel.get());

    presetDropdown.addItem ("Load Custom Preset...", kLoadCustomPresetId);
    presetDropdown.addSeparator();
    for (int i = 0; i < kNumFactoryPresets; ++i)
        presetDropdown.addItem (kFactoryPresets[static_cast<size_t> (i)].name, kFirstFactoryPresetId + i);
    presetDropdown.onChange = [this] { onPresetDropdownChanged(); };

    // From -1, no factory preset, this goes to the first. With 10 presets, 0 to 8 step on by one
    // and 9 loads the default preset instead of wrapping to 0.
    presetNextButton.onClick = [this] {
        if (presetManager.currentFactoryIndex == -1)
            presetManager.loadFactoryPreset (0);
        else if (presetManager.currentFactoryIndex > kNumFactoryPresets - 2)
            presetManager.loadDefaultPreset();
        else
            presetManager.loadFactoryPreset (presetManager.currentFactoryIndex + 1);
        showCurrentPresetName();
    };
    // Both -1 and 0 lead to the default preset, so stepping back never wraps round to the last
    // factory preset.
    presetPrevButton.onClick = [this] {
        if (presetManager.currentFactoryIndex <= 0)
            presetManager.loadDefaultPreset();
        else
            presetManager.loadFactoryPreset (presetManager.currentFactoryIndex - 1);
        showCurrentPresetName();
    };

    // The controls differ in type, and a braced list needs a single one, hence the casts to the
    // common base.
    for (juce::Component* c : { static_cast<juce::Component*> (&burgerButton), static_cast<juce::Component*> (&presetSaveButton),
                                static_cast<juce::Component*> (&presetDropdown), static_cast<juce::Component*> (&presetPrevButton),
                                static_cast<juce::Component*> (&presetNextButton) })
    {
        addAndMakeVisible (*c);
        c->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    showCurrentPresetName();
}

void KRNimbraAudioProcessorEditor::onPresetDropdownChanged()
{
    // The id is 0 when the box shows a name that is none of its items; neither branch then acts.
    // Id 5 loads factory preset 3.
    const int id = presetDropdown.getSelectedId();
    if (id == kLoadCustomPresetId)
    {
        loadCustomPreset();
    }
    else if (id >= kFirstFactoryPresetId)
    {
        presetManager.loadFactoryPreset (id - kFirstFactoryPresetId);
        showCurrentPresetName();
        postResized();
    }
}

void KRNimbraAudioProcessorEditor::showCurrentPresetName()
{
    // Without notification, showing a name does not call onPresetDropdownChanged(), which would
    // load the preset again. A name equal to an item's text also selects that item; any other is
    // shown as plain text.
    presetDropdown.setText (presetManager.currentPresetName, juce::dontSendNotification);
}
