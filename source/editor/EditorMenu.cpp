// The editor's burger menu, MIDI learn and preset files.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "state/Parameters.h"
#include "state/PresetFile.h"

namespace
{
    // Ids start at 1 because a PopupMenu reports 0 when it is dismissed without a choice;
    // runMenuCommand() lets that 0 fall into its default case.
    enum MenuItem { Reset = 1, SavePreset, LoadPreset, Manual, Help, MidiLearn, ClearMidiMappings };

    // The maker's site; the pages live under it.
    const juce::String kManualUrl = juce::String (JucePlugin_ManufacturerWebsite) + "/nimbra-manual";
    // Built from the same site macro as the manual's address, so changing the macro moves both
    // pages.
    const juce::String kContactUrl = juce::String (JucePlugin_ManufacturerWebsite) + "/pages/contact";
}

// Opens the menu without waiting for it. The chosen id comes back in the callback, which posts it
// on to runMenuCommand().
void KRNimbraAudioProcessorEditor::showBurgerMenuDropdown()
{
    juce::PopupMenu menu;
    menu.addItem (Reset, "Reset");
    menu.addSeparator();
    menu.addItem (SavePreset, "Save Preset");
    menu.addItem (LoadPreset, "Load Preset");
    menu.addSeparator();
    menu.addItem (Manual, "Manual");
    menu.addItem (Help, "Help");
    menu.addSeparator();
    menu.addItem (MidiLearn, "MIDI Learn");
    menu.addItem (ClearMidiMappings, "Clear MIDI Mappings");
    // The menu only borrows this look-and-feel; the editor's own pointer keeps it alive.
    menu.setLookAndFeel (presetDropdownLookAndFeel.get());

    // The command runs only after the menu is gone and its event handling is over.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&burgerButton).withStandardItemHeight (25),
                        [safe = juce::Component::SafePointer<KRNimbraAudioProcessorEditor> (this)] (int result) {
                            // The window may be closed between the choice and the posted call, so
                            // the editor is tested inside the call. The SafePointer turns null
                            // once the editor is destroyed.
                            juce::MessageManager::callAsync ([safe, result] {
                                if (safe != nullptr && safe->isShowing())
                                    safe->runMenuCommand (result);
                            });
                        });
}

// Carries out one menu choice on the message thread. An id without a case does nothing.
void KRNimbraAudioProcessorEditor::runMenuCommand (int itemId)
{
    switch (itemId)
    {
        case Reset: resetAllParameters(); break;
        case SavePreset: onPresetSaveClicked(); break;
        case LoadPreset: loadCustomPreset(); break;
        case Manual: juce::URL (kManualUrl).launchInDefaultBrowser(); break;
        case Help: juce::URL (kContactUrl).launchInDefaultBrowser(); break;
        case MidiLearn: startMidiLearn(); break;
        case ClearMidiMappings: processorRef.midiLearnManager.clearAllMappings(); break;
        default: break;
    }
}

// Puts the parameters back to their defaults through the host, so the host sees each change, and
// then sets the default preset name in a later message.
void KRNimbraAudioProcessorEditor::resetAllParameters()
{
    if (! isShowing())
        return;

    // Each parameter is looked up again by its ID, so one that has no range type or is unknown to
    // the value tree is skipped. getDefaultValue() is already normalised to 0 ... 1, the form
    // setValueNotifyingHost() takes.
    for (auto* parameter : processorRef.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* own = valueTreeState.getParameter (ranged->paramID))
                own->setValueNotifyingHost (own->getDefaultValue());

    // Posted so that the name is set after this call has returned, not in the middle of the
    // parameter changes. The editor may be gone by then, hence the second check.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KRNimbraAudioProcessorEditor> (this)] {
        if (safe == nullptr || ! safe->isShowing())
            return;
        safe->showCurrentPresetName();
        safe->presetManager.setCurrentPresetName (PresetManager::kDefaultName);
        safe->showCurrentPresetName();
    });
}

// Finds the control under a point in the editor's coordinates and gives its parameter ID. The
// first visible match wins. An empty string means no control is there, and
// MidiLearnOverlay::mouseDown() then leaves the learn waiting.
juce::String KRNimbraAudioProcessorEditor::parameterIdAt (juce::Point<int> point)
{
    for (size_t k = 0; k < kKnobs; ++k)
    {
        // This order must match knobSliders and the arrays in EditorLayout; a swap would map a
        // MIDI control to the wrong knob.
        const juce::String ids[] = { Parameters::gainID, Parameters::ceilingID, Parameters::releaseID, Parameters::attackID, Parameters::lookaheadID };
        if (knobSliders[k].isVisible() && knobSliders[k].getBounds().contains (point))
            return ids[k];
    }
    if (truePeakButton.isVisible() && truePeakButton.getBounds().contains (point))
        return Parameters::truePeakID;
    if (airButton.isVisible() && airButton.getBounds().contains (point))
        return Parameters::airID;
    // The mode buttons share one parameter, so a click on any of them picks the mode as a whole.
    for (auto& button : modeButtons)
        if (button.isVisible() && button.getBounds().contains (point))
            return Parameters::modeID;
    return {};
}

// Starts a MIDI learn and covers the editor with the overlay that guides it. The overlay goes away
// when the manager reports that it is idle again.
void KRNimbraAudioProcessorEditor::startMidiLearn()
{
    auto& manager = processorRef.midiLearnManager;
    // Learning starts before the overlay is built, because the overlay's constructor reads the
    // learn state to choose its button.
    manager.startLearning();

    // The two functions may capture the bare this pointer: the editor owns the overlay, so they do
    // not outlive it.
    midiLearnOverlay = std::make_unique<MidiLearnOverlay> (
        manager,
        [this] (juce::Point<int> point) { return parameterIdAt (point); },
        [this] (const juce::String& id) {
            auto* parameter = valueTreeState.getParameter (id);
            // An ID that the tree doesn't know gives an empty name. 256 is the longest name asked
            // for.
            return parameter != nullptr ? parameter->getName (256) : juce::String();
        });
    midiLearnOverlay->font = customFont;
    midiLearnOverlay->repaint();
    addAndMakeVisible (*midiLearnOverlay);
    // The overlay is created between two resizes, so it gets its bounds here; later resized()
    // keeps them in step with the window.
    midiLearnOverlay->setBounds (getLocalBounds());
    midiLearnOverlay->toFront (true);

    // Posting moves the component work to the message thread. It also keeps the overlay from being
    // destroyed while a click on its own OK or Cancel button, which calls stopLearning(), is still
    // being handled.
    manager.onStateChanged = [safe = juce::Component::SafePointer<KRNimbraAudioProcessorEditor> (this)] {
        juce::MessageManager::callAsync ([safe] {
            if (safe == nullptr || safe->midiLearnOverlay == nullptr)
                return;
            if (safe->processorRef.midiLearnManager.getLearnState() != MidiLearnManager::idle)
                safe->midiLearnOverlay->refresh();
            else
                safe->midiLearnOverlay.reset();
        });
    };
}

// Lays the editor out again in a later message, once the current event is finished.
void KRNimbraAudioProcessorEditor::postResized()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KRNimbraAudioProcessorEditor> (this)] {
        if (safe != nullptr && safe->isShowing())
            safe->resized();
    });
}

void KRNimbraAudioProcessorEditor::loadCustomPreset()
{
    // launchAsync() returns at once, and destroying the chooser would take its dialog away, so the
    // callback holds a share of it.
    auto chooser = std::make_shared<juce::FileChooser> ("Load Preset", presetManager.presetFolder, "*" + PresetFile::extension);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<KRNimbraAudioProcessorEditor> (this), chooser] (const juce::FileChooser& fc) {
                              const auto file = fc.getResult();
                              // The chooser lives until the posted call has run.
                              juce::MessageManager::callAsync ([safe, chooser, file] {
                                  if (safe != nullptr && safe->isShowing())
                                      safe->loadPresetFile (file);
                              });
                          });
}

// Takes over the file's name and folder only if the load succeeds. After a failure the previous
// name, index and folder stay and the name is simply shown again.
void KRNimbraAudioProcessorEditor::loadPresetFile (const juce::File& file)
{
    if (PresetFile::load (processorRef, file))
    {
        presetManager.setCurrentPresetName (file.getFileNameWithoutExtension());
        // -1 means that no factory preset is selected.
        presetManager.currentFactoryIndex = -1;
        // The next load or save dialog opens in this folder.
        presetManager.presetFolder = file.getParentDirectory();
    }
    showCurrentPresetName();
    postResized();
}

void KRNimbraAudioProcessorEditor::onPresetSaveClicked()
{
    auto chooser = std::make_shared<juce::FileChooser> ("Save Preset", presetManager.presetFolder, "*" + PresetFile::extension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<KRNimbraAudioProcessorEditor> (this), chooser] (const juce::FileChooser& fc) {
                              const auto file = fc.getResult();
                              juce::MessageManager::callAsync ([safe, chooser, file] {
                                  // A cancelled dialog gives a file with an empty path, which must
                                  // not reach savePresetFile().
                                  if (safe != nullptr && safe->isShowing() && file.getFullPathName().isNotEmpty())
                                      safe->savePresetFile (file);
                              });
                          });
}

void KRNimbraAudioProcessorEditor::savePresetFile (const juce::File& chosen)
{
    // A name without the preset extension gets it, and a different extension is replaced: "Warm"
    // and "Warm.txt" both end up as "Warm" plus PresetFile::extension.
    const auto target = chosen.hasFileExtension (PresetFile::extension) ? chosen : chosen.withFileExtension (PresetFile::extension);

    // The shown name changes only once the file has been written.
    if (PresetFile::save (valueTreeState, target))
    {
        presetManager.setCurrentPresetName (target.getFileNameWithoutExtension());
        presetManager.currentFactoryIndex = -1;
        presetManager.presetFolder = target.getParentDirectory();
    }
    showCurrentPresetName();
}
