#pragma once

#include <juce_core/juce_core.h>

// The folder of artwork and font beside the running plug-in's executable.
juce::File getResourcesFolder();

// The same search, from a given executable file: its folder's parent's
// "Resources" (a bundle's Contents/Resources), else its folder's "Resources",
// else its folder. Entries that are not directories are skipped.
juce::File resourcesFolderFor (const juce::File& executable);
