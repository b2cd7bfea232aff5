#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class StateOwner;

// Sets the eight parameters to factory preset index's values; indices outside
// the table are ignored.
void applyFactoryPresetValues (juce::AudioProcessorValueTreeState& state, int index);

// Applies factory presets and keeps the current preset's name (also in the
// state tree, so it travels with the host's project) and factory index.
class PresetManager
{
public:
    static constexpr const char* kDefaultName = "Default";
    static constexpr const char* kFolderName = "KR Nimbra Presets";

    explicit PresetManager (StateOwner& owner);

    void setCurrentPresetName (const juce::String& name);
    // The "Default" position of the preset cycle: names the current settings, keeps them.
    void loadDefaultPreset();
    // Indices outside the table are ignored.
    void loadFactoryPreset (int index);

    StateOwner& owner;
    juce::String currentPresetName { kDefaultName };
    int currentFactoryIndex = -1;
    juce::File presetFolder;
};
