/*
 * Applies rows of the factory table to the parameters and records which preset is current. A
 * factory load sets the values first, then the name in both the member and the state tree, then
 * the index. Values go through the parameters themselves, while direct changes to the tree are
 * made under the owner's state lock.
 */
#include "state/PresetManager.h"

#include "state/FactoryPresets.h"
#include "state/Parameters.h"
#include "state/StateOwner.h"

namespace
{
    const juce::Identifier presetNameProperty { "presetName" };

    void setNormalised (juce::AudioProcessorValueTreeState& state, const juce::String& id, float normalised)
    {
        // setValue tells no listener, so the message after it is what brings the new value to the
        // parameter store.
        auto* parameter = state.getParameter (id);
        parameter->setValue (normalised);
        parameter->sendValueChangedMessageToListeners (normalised);
    }

    // Takes a value in the parameter's own units and maps it to the 0 to 1 range that setValue
    // expects.
    void setReal (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
    {
        setNormalised (state, id, state.getParameter (id)->convertTo0to1 (value));
    }
}

PresetManager::PresetManager (StateOwner& stateOwner)
    : owner (stateOwner),
      presetFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (kFolderName))
{
    if (! presetFolder.isDirectory())
        presetFolder.createDirectory();
}

void PresetManager::setCurrentPresetName (const juce::String& name)
{
    currentPresetName = name;
    const juce::ScopedLock lock (owner.getStateLock());
    auto& state = owner.getParameterStore().state;
    // Without a valid tree the name lives in the member alone.
    if (state.isValid())
        state.setProperty (presetNameProperty, name, nullptr);
}

void PresetManager::loadDefaultPreset()
{
    {
        const juce::ScopedLock lock (owner.getStateLock());
        // copyState first flushes the current parameter values into the tree, so putting the copy
        // back keeps the settings.
        owner.getParameterStore().replaceState (owner.getParameterStore().copyState());
    }
    setCurrentPresetName (kDefaultName);
    currentFactoryIndex = -1;
}

void applyFactoryPresetValues (juce::AudioProcessorValueTreeState& state, int index)
{
    if (index < 0 || index >= kNumFactoryPresets)
        return;

    const auto& row = kFactoryPresets[static_cast<size_t> (index)];
    setReal (state, Parameters::gainID, row.gain);
    setReal (state, Parameters::ceilingID, row.ceiling);
    setReal (state, Parameters::lookaheadID, row.lookahead);
    setReal (state, Parameters::attackID, row.attack);
    setReal (state, Parameters::releaseID, row.release);
    setReal (state, Parameters::modeID, static_cast<float> (row.mode));
    // The switches need no conversion: off and on are the two ends of the normalised range.
    setNormalised (state, Parameters::truePeakID, row.truePeak ? 1.0f : 0.0f);
    setNormalised (state, Parameters::airID, row.air ? 1.0f : 0.0f);
}

void PresetManager::loadFactoryPreset (int index)
{
    // Tested here as well as in applyFactoryPresetValues, since the name lookup below indexes the
    // same table.
    if (index < 0 || index >= kNumFactoryPresets)
        return;

    applyFactoryPresetValues (owner.getParameterStore(), index);
    setCurrentPresetName (kFactoryPresets[static_cast<size_t> (index)].name);
    currentFactoryIndex = index;
}
