#include "RenderCommandLine.h"

#include "DeliveryTargets.h"
#include "FactoryPresets.h"
#include "ParameterTable.h"
#include "PresetFile.h"
#include "Parameters.h"
#include "QuotedPath.h"
#include "RenderJob.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

namespace
{
    constexpr int kMaxBlockSize = 8192;
    constexpr int kMaxJobs = 64;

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
        const auto number = parseStrictNumber (value);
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
            return parseWholeNumber (name, value, kMaxBlockSize, command.blockSize);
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
            return parseWholeNumber (name, value, kMaxJobs, command.jobs);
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
    juce::String targets;
    for (const auto& target : kDeliveryTargets)
        targets << "                        " << juce::String (target.name).paddedRight (' ', 12)
                << juce::String (target.loudnessLufs, 0) << " LUFS, " << juce::String (target.ceilingDbtp, 0) << " dBTP  ("
                << target.description << ")\n";

    return "Usage: nimbra-render [options] IN OUT\n"
           "       nimbra-render [options] IN1 IN2 ... OUT-FOLDER\n"
           "       nimbra-render --write-demo OUT.wav [--seconds N]\n"
           "\n"
           "Renders through Nimbra True Peak Limiter as a host running it in blocks of\n"
           "--block-size samples would; the output lines up with the input sample for\n"
           "sample and is exactly as long. The block size does not change the limiting\n"
           "(the Air stage differs between block sizes by float rounding only).\n"
           "Reads WAV, AIFF, FLAC, Ogg Vorbis, Ogg Opus and MP3, mono or stereo, 8 to\n"
           "384 kHz; writes WAV, AIFF or FLAC, by the output's extension.\n"
           "\n"
           "Parameters (values snap to the plug-in's steps; units may be appended):\n"
           + parameters.describeOptions()
           + "  --preset NAME|N       a factory preset by name or number (1-" + juce::String (kNumFactoryPresets) + ")\n"
             "  --preset-file FILE    a .nmb preset file\n"
             "  (the preset comes first, then the preset file, then single parameters)\n"
             "\n"
             "Delivery:\n"
             "  --target-lufs X       find the input gain that makes the output X LUFS integrated\n"
             "  --target NAME         the loudness and ceiling of a delivery specification;\n"
             "                        --target-lufs and --ceiling, when given, win:\n"
           + targets
           + "  --album               with several inputs: one input gain for all of them (their\n"
             "                        relative levels kept), the album measured as one\n"
             "                        programme for --target-lufs\n"
             "  --codec-check LIST    encode each render in memory and report the decoded true\n"
             "                        peak: aac, mp3, opus (FFmpeg's AAC, LAME and libopus at\n"
             "                        256, 320 and 160 kb/s; \"aac:128\" sets the rate;\n"
             "                        streaming services use encoders of their own)\n"
             "  --codec-safe          lower the ceiling in 0.1 dB steps (at most "
           + juce::String (RenderJob::kMaxCodecSafeRenders) + " renders) until every\n"
             "                        checked codec's decoded true peak is at or under the\n"
             "                        ceiling asked for (checks all three codecs if\n"
             "                        --codec-check is not given)\n"
             "\n"
             "Render:\n"
             "  --format F            float, 24 or 16 (default: float for WAV, 24 for AIFF and\n"
             "                        FLAC; 16-bit output is dithered; integer output clips)\n"
             "  --block-size N        host block size, 1 to " + juce::String (kMaxBlockSize) + " (default 512)\n"
             "  --jobs N              renders at once (default: the number of cores); the\n"
             "                        output is the same for any N\n"
             "  --json                print the report as JSON\n"
             "  --help\n"
             "\n"
             "Exit status: 0 done, 1 a file could not be rendered, 2 a wrong command line,\n"
             "3 rendered but --codec-safe could not hold the ceiling, 130 interrupted.\n";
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
            || ! juce::CharPointer_UTF8::isValidString (argument.data(), static_cast<int> (argument.size())))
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
