/*
 * Finds the resources by testing two places on disk, and hands back the executable's own folder
 * unchecked when neither exists.
 */
#include "editor/ResourcesFolder.h"

juce::File resourcesFolderFor (const juce::File& executable)
{
    const auto folder = executable.getParentDirectory();
    for (const auto& candidate : { folder.getParentDirectory().getChildFile ("Resources"), folder.getChildFile ("Resources") })
        if (candidate.isDirectory())
            return candidate;
    return folder;
}

juce::File getResourcesFolder()
{
    // In a plug-in, JUCE reports the plug-in's binary here, not the host application.
    return resourcesFolderFor (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}
