#pragma once

// The built VST3 and LV2 bundles, and x42-dpl beside them, as a host loads them.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

enum class HostedKind { Vst3, Lv2, Peer };

// x42-dpl, a peer true-peak limiter, from its Debian package (scripts/bench.sh
// installs it for the comparison; it runs as a black box).
inline const char* const kPeerFolder = "/usr/lib/lv2";
inline const char* const kPeerUri = "http://gareus.org/oss/lv2/dpl#stereo";

inline std::unique_ptr<juce::AudioPluginInstance> loadHosted (HostedKind kind, double sampleRate, int blockSize)
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier;
    if (kind == HostedKind::Vst3)
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        identifier = NIMBRA_VST3_BUNDLE;
    }
    else
    {
        format = std::make_unique<juce::LV2PluginFormat>();
        const juce::String folder = kind == HostedKind::Lv2 ? juce::File (NIMBRA_LV2_BUNDLE).getParentDirectory().getFullPathName() : kPeerFolder;
        format->searchPathsForPlugins (juce::FileSearchPath (folder), false, false);
        identifier = kind == HostedKind::Lv2 ? NIMBRA_LV2_URI : kPeerUri;
    }
    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, identifier);
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    return format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

// Only the bundles this build made, never copies installed in the user's
// plug-in folders (found through HOME and LV2_PATH). Returns the stand-in home
// folder, for the caller to delete.
inline juce::File isolateFromInstalledPlugins()
{
    const auto home = juce::File::createTempFile ("nimbra-bench-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("LV2_PATH");
    return home;
}
