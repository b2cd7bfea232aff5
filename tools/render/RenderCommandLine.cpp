#include "RenderCommandLine.h"

#include "FactoryPresets.h"
#include "ParameterTable.h"
#include "PresetFile.h"
#include "QuotedPath.h"

#include <cmath>
#include <filesystem>

namespace
{
    constexpr int kMaxBlockSize = 8192;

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
        return file.hasFileExtension ("wav;wave;aif;aiff;flac");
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
        {
            const auto size = parseStrictNumber (value);
            if (! size || *size != std::floor (*size) || *size < 1 || *size > kMaxBlockSize)
                return "--block-size: \"" + value + "\" is not a whole number from 1 to " + juce::String (kMaxBlockSize);
            command.blockSize = static_cast<int> (*size);
            return {};
        }
        if (name == "format")
        {
            command.format = parseFormat (value);
            return command.format ? juce::String() : "--format: \"" + value + "\" is not float, 24 or 16";
        }
        if (name == "target-lufs")
        {
            command.targetLufs = parseStrictNumber (value);
            if (! command.targetLufs || *command.targetLufs < -70.0 || *command.targetLufs > 0.0)
                return "--target-lufs: \"" + value + "\" is not a loudness from -70 to 0 LUFS";
            return {};
        }
        if (name == "write-demo")
        {
            command.writeDemo = true;
            command.output = workingDirectory.getChildFile (value);
            return {};
        }
        if (name == "seconds")
        {
            const auto seconds = parseStrictNumber (value);
            if (! seconds || *seconds < 1.0 || *seconds > 600.0)
                return "--seconds: \"" + value + "\" is not a length from 1 to 600 s";
            command.demoSeconds = *seconds;
            return {};
        }
        return "unknown option --" + name + " (see --help)";
    }
}

juce::String renderUsage()
{
    ParameterTable parameters;
    return "Usage: nimbra-render [options] IN.wav OUT.wav\n"
           "       nimbra-render [options] IN1.wav IN2.wav ... OUT-FOLDER\n"
           "       nimbra-render --write-demo OUT.wav [--seconds N]\n"
           "\n"
           "Renders through Nimbra True Peak Limiter as a host running it in blocks of\n"
           "--block-size samples would; the output lines up with the input sample for\n"
           "sample and is exactly as long. The block size does not change the limiting\n"
           "(the Air stage differs between block sizes by float rounding only).\n"
           "WAV and AIFF, mono or stereo, 8 to 384 kHz.\n"
           "\n"
           "Parameters (values snap to the plug-in's steps; units may be appended):\n"
           + parameters.describeOptions()
           + "  --preset NAME|N       a factory preset by name or number (1-" + juce::String (kNumFactoryPresets) + ")\n"
             "  --preset-file FILE    a .nmb preset file\n"
             "  (the preset comes first, then the preset file, then single parameters)\n"
             "\n"
             "Render:\n"
             "  --target-lufs X       find the input gain that makes the output X LUFS integrated\n"
             "  --format F            float, 24 or 16 (default: float for WAV, 24 for AIFF;\n"
             "                        16-bit output is dithered)\n"
             "  --block-size N        host block size, 1 to " + juce::String (kMaxBlockSize) + " (default 512)\n"
             "  --json                print the report as JSON\n"
             "  --help\n";
}

ParsedCommand parseRenderCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ParsedCommand parsed;
    auto& command = parsed.command;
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

        if (name == "help" || name == "json")
        {
            if (inlineValue)
            {
                parsed.error = "--" + name + " takes no value";
                return parsed;
            }
            (name == "help" ? command.help : command.json) = true;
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
    return parsed;
}

OutputPlan planOutputs (const RenderCommand& command)
{
    OutputPlan plan;
    const bool toFolder = command.inputs.size() > 1 || command.output.isDirectory();
    for (const auto& input : command.inputs)
    {
        const auto output = toFolder ? command.output.getChildFile (input.getFileName()) : command.output;
        for (const auto& [earlierInput, earlierOutput] : plan.jobs)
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
        plan.jobs.emplace_back (input, output);
    }
    return plan;
}
