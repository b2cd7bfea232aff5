#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

// Paths as the user typed them, so that messages show them so.
class PathsAsGiven
{
public:
    static void remember (const juce::File& file, const juce::String& given)
    {
        const std::lock_guard<std::mutex> lock (mutex());
        names()[file.getFullPathName()] = given;
    }

    // The text given for the file, or its full path.
    static juce::String of (const juce::File& file)
    {
        const std::lock_guard<std::mutex> lock (mutex());
        const auto found = names().find (file.getFullPathName());
        return found != names().end() ? found->second : file.getFullPathName();
    }

private:
    static std::map<juce::String, juce::String>& names()
    {
        static std::map<juce::String, juce::String> table;
        return table;
    }
    static std::mutex& mutex()
    {
        static std::mutex lock;
        return lock;
    }
};

// What "-" stands for as an input and as an output.
inline const char* const kStandardInput = "standard input";
inline const char* const kStandardOutput = "standard output";

// A path as the renderer's messages show it.
inline juce::String quotedPath (const juce::File& file)
{
    return "\"" + PathsAsGiven::of (file) + "\"";
}
