#pragma once

#include <juce_core/juce_core.h>

// A path as the renderer's messages show it.
inline juce::String quotedPath (const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}
