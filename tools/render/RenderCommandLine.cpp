#include "RenderCommandLine.h"

#include "DeliveryTargets.h"
#include "ParameterTable.h"
#include "QuotedPath.h"
#include "RenderJob.h"
#include "state/FactoryPresets.h"
#include "state/Parameters.h"
#include "state/PresetFile.h"
#include "state/StoredNumbers.h"
#include "state/WellFormedUtf8.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

namespace
{
    std::optional<SampleFormat> parseFormat (const juce::String& text)
    {
        const auto word = text.trim().toLowerCase();
        if (word == "float" || word == "32" || word == "32f" || word == "float32")
            return SampleFormat::Float32;
        if (word == "24")
            return SampleFormat::Pcm24;
        if (word == "16")
            return SampleFormat::Pcm16;
        return std::nullopt;
    }

    // Whether two paths name the same file, through links too.
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;
        std::error_code error;
        return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }

    bool looksLikeAudioFile (const juce::File& file)
    {
        return file.hasFileExtension ("wav;wave;aif;aiff;flac;mp3;ogg;opus");
    }

    // A whole number from 1 to largest into result; an error message or empty.
    juce::String parseWholeNumber (const juce::String& option, const juce::String& value, int largest, int& result)
    {
        const auto number = storednumbers::toFiniteDouble (value);
        if (! number || *number != std::floor (*number) || *number < 1 || *number > largest)
            return "--" + option + ": \"" + value + "\" is not a whole number from 1 to " + juce::String (largest);
        result = static_cast<int> (*number);
        return {};
    }

    // Sets the option's value in the command; an error message or empty.
    juce::String applyOption (RenderCommand& command, ParameterTable& parameters, const juce::String& name,
                              const juce::String& value, const juce::File& workingDirectory)
    {
        if (const auto id = parameterIDForOption (name); id.isNotEmpty())
        {
            const auto result = parseParameterValue (*parameters.find (id), value);
            command.setup.values[id] = result.value;
            return result.error;
        }
        if (name == "preset")
        {
            command.setup.factoryPreset = findFactoryPreset (value);
            return command.setup.factoryPreset ? juce::String()
                                               : "--preset: \"" + value + "\" is neither a factory preset's name nor a number from 1 to "
                                                     + juce::String (kNumFactoryPresets);
        }
        if (name == "preset-file")
        {
            command.setup.presetFile = workingDirectory.getChildFile (value);
            if (! command.setup.presetFile.existsAsFile())
                return "--preset-file: " + quotedPath (command.setup.presetFile) + " does not exist";
            if (! command.setup.presetFile.hasFileExtension (PresetFile::extension))
                return "--preset-file: " + quotedPath (command.setup.presetFile) + " is not a " + PresetFile::extension + " file";
            return {};
        }
        if (name == "block-size")
            return parseWholeNumber (name, value, kMaxRenderBlockSize, command.blockSize);
        if (name == "format")
        {
            command.format = parseFormat (value);
            return command.format ? juce::String() : "--format: \"" + value + "\" is not float, 24 or 16";
        }
        if (name == "target-lufs")
        {
            command.targetLufs = storednumbers::toFiniteDouble (value);
            if (! command.targetLufs || *command.targetLufs < -70.0 || *command.targetLufs > 0.0)
                return "--target-lufs: \"" + value + "\" is not a loudness from -70 to 0 LUFS";
            return {};
        }
        if (name == "target")
        {
            command.deliveryTarget = findDeliveryTarget (value);
            if (! command.deliveryTarget)
            {
                juce::StringArray names;
                for (const auto& target : kDeliveryTargets)
                    names.add (target.name);
                return "--target: \"" + value + "\" is not one of " + names.joinIntoString (", ");
            }
            return {};
        }
        if (name == "codec-check")
        {
            auto parsed = parseCodecList (value);
            command.codecs = std::move (parsed.codecs);
            return parsed.error;
        }
        if (name == "jobs")
            return parseWholeNumber (name, value, kMaxRenderJobs, command.jobs);
        if (name == "write-demo")
        {
            command.writeDemo = true;
            command.output = workingDirectory.getChildFile (value);
            return {};
        }
        if (name == "seconds")
        {
            const auto seconds = storednumbers::toFiniteDouble (value);
            if (! seconds || *seconds < 1.0 || *seconds > 600.0)
                return "--seconds: \"" + value + "\" is not a length from 1 to 600 s";
            command.demoSeconds = *seconds;
            return {};
        }
        return "unknown option --" + name + " (see --help)";
    }
}

ParsedCommand parseRenderCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ParsedCommand parsed;
    auto& command = parsed.command;
    command.jobs = std::max (1, static_cast<int> (std::thread::hardware_concurrency()));
    ParameterTable parameters;
    juce::StringArray positional;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto argument = arguments[i];
        if (optionsEnded || ! argument.startsWith ("--"))
        {
            positional.add (argument);
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        auto name = argument.substring (2);
        juce::String value;
        const bool inlineValue = name.contains ("=");
        if (inlineValue)
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }

        if (name == "help" || name == "json" || name == "codec-safe" || name == "album")
        {
            if (inlineValue)
            {
                parsed.error = "--" + name + " takes no value";
                return parsed;
            }
            (name == "help" ? command.help : name == "json" ? command.json : name == "album" ? command.album : command.codecSafe) = true;
            continue;
        }

        if (! inlineValue)
        {
            if (i + 1 >= arguments.size())
            {
                parsed.error = "--" + name + " needs a value";
                return parsed;
            }
            value = arguments[++i];
        }

        if (parsed.error = applyOption (command, parameters, name, value, workingDirectory); parsed.error.isNotEmpty())
            return parsed;
    }

    if (command.help)
        return parsed;

    if (const auto& target = command.deliveryTarget)
    {
        if (! command.targetLufs)
            command.targetLufs = target->loudnessLufs;
        command.setup.values.emplace (Parameters::ceilingID, target->ceilingDbtp);
    }
    if (command.codecSafe && command.codecs.empty())
        command.codecs = parseCodecList ("aac,mp3,opus").codecs;

    if (command.writeDemo)
    {
        if (! positional.isEmpty())
            parsed.error = "--write-demo takes no other files";
        return parsed;
    }

    if (positional.size() < 2)
    {
        parsed.error = positional.isEmpty() ? "no input file given (see --help)" : "no output file given (see --help)";
        return parsed;
    }

    for (int i = 0; i < positional.size() - 1; ++i)
        command.inputs.push_back (workingDirectory.getChildFile (positional[i]));
    command.output = workingDirectory.getChildFile (positional[positional.size() - 1]);
    if (command.inputs.size() > 1 && (command.output.existsAsFile() || looksLikeAudioFile (command.output)))
        parsed.error = "several inputs need an output folder, not " + quotedPath (command.output);
    else if (command.album && command.inputs.size() < 2)
        parsed.error = "--album needs at least two inputs";
    return parsed;
}

ParsedCommand parseRenderArguments (const std::vector<std::string>& arguments, const juce::File& workingDirectory)
{
    juce::StringArray text;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument.size() > static_cast<size_t> (std::numeric_limits<int>::max())
            || ! isWellFormedUtf8 (argument.data(), argument.size()))
            return { {}, "argument " + juce::String (i + 1) + " is not UTF-8 text" };
        text.add (juce::String::fromUTF8 (argument.data(), static_cast<int> (argument.size())));
    }
    return parseRenderCommandLine (text, workingDirectory);
}

OutputPlan planOutputs (const RenderCommand& command)
{
    OutputPlan plan;
    const bool toFolder = command.inputs.size() > 1 || command.output.isDirectory();
    for (const auto& input : command.inputs)
    {
        const auto output = toFolder ? command.output.getChildFile (input.getFileName()) : command.output;
        for (const auto& [earlierInput, earlierOutput] : plan.files)
            if (isSameFile (earlierOutput, output))
            {
                plan.error = quotedPath (earlierInput) + " and " + quotedPath (input) + " would both be written to " + quotedPath (output);
                return plan;
            }
        for (const auto& anyInput : command.inputs)
            if (isSameFile (anyInput, output))
            {
                plan.error = quotedPath (output) + " would overwrite an input";
                return plan;
            }
        plan.files.emplace_back (input, output);
    }
    return plan;
}
