/*
 * Turns the renderer's arguments into a RenderCommand, then into a list of input and output pairs
 * and a RenderJob. Parsing makes two passes, one that checks option names and one that stores
 * values and collects file names; after them come the defaults that depend on several options and
 * the checks for each mode. planOutputs then settles where each input goes and refuses a plan that
 * would overwrite something, and makeRenderJob copies the settings over. Errors travel as text in
 * the results, with an empty string for success, and the first one found ends the parsing of
 * options.
 */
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
        // Equal paths are caught first because equivalent needs the files to exist: for two
        // outputs not yet written it reports an error and returns false. The error argument keeps
        // it from throwing.
        if (a == b)
            return true;
        std::error_code error;
        return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }

    // Goes by the extension alone, so it also answers for a path where nothing exists yet.
    bool looksLikeAudioFile (const juce::File& file)
    {
        return file.hasFileExtension ("wav;wave;aif;aiff;flac;mp3;ogg;opus");
    }

    // A number with or without one of the units (any case, spaces allowed).
    std::optional<double> numberIn (const juce::String& text, const juce::StringArray& units)
    {
        auto trimmed = text.trim();
        // Stops after one unit, so "-14 LUFS" leaves "-14", while a text with two units keeps one
        // and fails as a number.
        for (const auto& unit : units)
            if (trimmed.endsWithIgnoreCase (unit))
            {
                trimmed = trimmed.dropLastCharacters (unit.length()).trimEnd();
                break;
            }
        return storednumbers::toFiniteDouble (trimmed);
    }

    // The file a path names, through any symbolic links, so that a link is
    // written through rather than replaced.
    juce::File throughLinks (juce::File file)
    {
        // The limit on hops ends a loop of links that point at each other. A link that cannot be
        // read also ends the walk, and the file reached so far is returned.
        for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
        {
            std::error_code error;
            const auto target = std::filesystem::read_symlink (file.getFullPathName().toStdString(), error);
            if (error)
                break;
            // A relative link target counts from the folder that holds the link, not from the
            // working directory. getChildFile takes an absolute target as it is.
            file = file.getParentDirectory().getChildFile (juce::String (target.string()));
        }
        return file;
    }

    juce::String typeExtension (const juce::String& type)
    {
        return type == "aiff" ? ".aiff" : "." + type;
    }

    // The options that take no value, and what each sets.
    struct Flag
    {
        const char* name;
        bool RenderCommand::*member;
        bool value = true;
    };

    // An entry here is enough for the parser to accept a flag and set its member. The last one
    // stores false, since it switches off something that is otherwise kept. A flag that has no
    // effect on the rendered file also belongs in changesNoRender.
    constexpr Flag kFlags[] = {
        { "help", &RenderCommand::help },
        { "json", &RenderCommand::json },
        { "codec-safe", &RenderCommand::codecSafe },
        { "album", &RenderCommand::album },
        { "version", &RenderCommand::version },
        { "list-presets", &RenderCommand::listPresets },
        { "quiet", &RenderCommand::quiet },
        { "verbose", &RenderCommand::verbose },
        { "overwrite", &RenderCommand::overwrite },
        { "measure-only", &RenderCommand::measureOnly },
        { "no-metadata", &RenderCommand::keepMetadata, false },
    };

    const Flag* findFlag (const juce::String& name)
    {
        for (const auto& flag : kFlags)
            if (name == flag.name)
                return &flag;
        return nullptr;
    }

    // Options that change neither a render's sound nor its file.
    bool changesNoRender (const juce::String& name)
    {
        // Names in this list stay out of the command's renderOptions; an option missing from it is
        // recorded there. They are long names, so -q has already become "quiet" when it is looked
        // up.
        static const juce::StringArray names { "jobs", "json", "quiet", "verbose", "overwrite", "help", "version", "list-presets",
                                               "measure-only", "manifest", "shard", "shard-count", "report-dir", "collect",
                                               "write-demo", "seconds" };
        return names.contains (name);
    }

    bool isFlag (const juce::String& name)
    {
        return findFlag (name) != nullptr;
    }

    // The long name of a short option, or empty.
    juce::String longName (const juce::String& shortOption)
    {
        // An unknown short option gives an empty name, which isOptionName refuses. Short options
        // are matched whole, so neither "-qy" nor "-t=wav" is taken.
        if (shortOption == "-h") return "help";
        if (shortOption == "-q") return "quiet";
        if (shortOption == "-v") return "verbose";
        if (shortOption == "-y") return "overwrite";
        if (shortOption == "-t") return "type";
        return {};
    }

    // A whole number from 1 to largest into result; an error message or empty.
    juce::String parseWholeNumber (const juce::String& option, const juce::String& value, int largest, int& result)
    {
        // The number is read as a double, so that a fraction or a value too large for an int is
        // refused before the cast. On an error result keeps its old value.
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
        // Parameters are looked up before the other options, by ID or dashed name, and stored
        // under the ID. Both spellings therefore set the same entry, and the later one wins.
        if (const auto id = parameterIDForOption (name); id.isNotEmpty())
        {
            // Attack and release take either a percentage or, with "ms" at the end, a time. A time
            // cannot be turned into a percentage yet, because a later option may still change the
            // lookahead, so it is kept aside for PluginSetup::applyTo.
            const bool timed = id == Parameters::attackID || id == Parameters::releaseID;
            if (timed && value.trim().endsWithIgnoreCase ("ms"))
            {
                const auto ms = numberIn (value, { "ms" });
                if (! ms || *ms <= 0.0)
                    return "--" + name + ": \"" + value + "\" is not a time in ms";
                (id == Parameters::attackID ? command.setup.attackMs : command.setup.releaseMs) = static_cast<float> (*ms);
                // A time replaces a percentage given earlier, and the reset further down does the
                // reverse. At most one of the two forms is left, so the last one on the command
                // line counts.
                command.setup.values.erase (id);
                return {};
            }
            // The pointer from find is used unchecked, so an ID that parameterIDForOption returns
            // has to be in the layout the table was built from. A value that failed to parse is
            // stored too, but the caller stops at the error.
            const auto result = parseParameterValue (*parameters.find (id), value);
            command.setup.values[id] = result.value;
            if (timed)
                (id == Parameters::attackID ? command.setup.attackMs : command.setup.releaseMs).reset();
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
            // A relative path counts from the working directory given to the parser. The typed
            // text is remembered before the checks so that their messages can show it.
            command.setup.presetFile = workingDirectory.getChildFile (value);
            PathsAsGiven::remember (command.setup.presetFile, value);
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
            command.targetLufs = numberIn (value, { "LUFS", "LKFS" });
            // Both ends are allowed: -70 and 0 pass, while 0.5 is refused. The comparison comes
            // after the check for a missing number, which must not be dereferenced.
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
            if (value == "-")
                return "--write-demo writes a file, not standard output";
            command.writeDemo = true;
            // Links are followed before the typed path is remembered, because the text is stored
            // under the full path of the file that gets written.
            command.output = throughLinks (workingDirectory.getChildFile (value));
            PathsAsGiven::remember (command.output, value);
            return checkOutputType (command.output, command.format.value_or (defaultSampleFormatFor (command.output)));
        }
        if (name == "type")
        {
            const auto type = value.trim().toLowerCase();
            // The spellings "aif" and "wave" are folded into "aiff" and "wav", so that later code
            // has three names to compare.
            command.outputType = type == "aif" ? "aiff" : type == "wave" ? "wav" : type;
            return command.outputType == "wav" || command.outputType == "aiff" || command.outputType == "flac"
                       ? juce::String()
                       : "--type: \"" + value + "\" is not wav, aiff or flac";
        }
        if (name == "manifest")
        {
            command.manifest = workingDirectory.getChildFile (value);
            PathsAsGiven::remember (command.manifest, value);
            return {};
        }
        if (name == "shard")
        {
            const auto k = storednumbers::toFiniteDouble (value.upToFirstOccurrenceOf ("/", false, false));
            const auto n = storednumbers::toFiniteDouble (value.fromFirstOccurrenceOf ("/", false, false));
            // Shards count from 0: "0/4" and "3/4" are taken, "4/4" is not. The test for the slash
            // comes first, and both numbers are known to exist before they are dereferenced.
            if (! value.contains ("/") || ! k || ! n || *k != std::floor (*k) || *n != std::floor (*n) || *n < 1 || *n > kMaxShards || *k < 0 || *k >= *n)
                return "--shard: \"" + value + "\" is not K/N with K from 0 to N-1 (N at most " + juce::String (kMaxShards) + ")";
            command.shard = std::pair { static_cast<int> (*k), static_cast<int> (*n) };
            return {};
        }
        if (name == "shard-count")
        {
            // Parsed into a local number, so that a refused value leaves shardCount unset rather
            // than half changed.
            int count = 0;
            if (auto error = parseWholeNumber (name, value, kMaxShards, count); error.isNotEmpty())
                return error;
            command.shardCount = count;
            return {};
        }
        if (name == "report-dir" || name == "collect")
        {
            (name == "collect" ? command.collect : command.reportDir) = workingDirectory.getChildFile (value);
            PathsAsGiven::remember (workingDirectory.getChildFile (value), value);
            return {};
        }
        if (name == "seconds")
        {
            const auto seconds = numberIn (value, { "s" });
            if (! seconds || *seconds < 1.0 || *seconds > 600.0)
                return "--seconds: \"" + value + "\" is not a length from 1 to 600 s";
            command.demoSeconds = *seconds;
            return {};
        }
        // The first pass of the parser has refused unknown names already, so this is reached when
        // isOptionName accepts a name that has no branch above. A new option with a value needs
        // both an entry there and a branch here.
        return "unknown option --" + name + " (see --help)";
    }

    bool isOptionName (const juce::String& name)
    {
        static const juce::StringArray valued { "preset", "preset-file", "block-size", "format", "target-lufs", "target",
                                                "codec-check", "jobs", "write-demo", "seconds", "type", "manifest",
                                                "shard", "shard-count", "report-dir", "collect" };
        return isFlag (name) || valued.contains (name) || parameterIDForOption (name).isNotEmpty();
    }
}

ParsedCommand parseRenderCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ParsedCommand parsed;
    auto& command = parsed.command;
    // hardware_concurrency may return 0 when the number is not known, hence the lower bound of 1.
    // --jobs replaces this default.
    command.jobs = std::max (1, static_cast<int> (std::thread::hardware_concurrency()));
    ParameterTable parameters;
    juce::StringArray positional;
    bool optionsEnded = false;

    // Every option is checked before any value, so that an unknown one is
    // named wherever it stands.
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // What follows "--" is file names, even when it starts with a dash, so there are no more
        // options to check.
        if (argument == "--")
            break;
        if (! argument.startsWith ("-") || argument == "-")
            continue;
        const auto name = argument.startsWith ("--") ? argument.substring (2).upToFirstOccurrenceOf ("=", false, false) : longName (argument);
        if (! isOptionName (name))
        {
            parsed.error = "unknown option " + argument.upToFirstOccurrenceOf ("=", false, false) + " (see --help)";
            return parsed;
        }
        // Steps over the value, so that the -14 in "--target-lufs -14" is not taken for an option.
        // This has to skip the same arguments as the second pass, or the two would disagree on
        // what is an option.
        if (! isFlag (name) && ! argument.contains ("="))
            ++i;
    }

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto argument = arguments[i];
        // A lone "-" is a file name here, standing for standard input or output.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        auto name = argument.startsWith ("--") ? argument.substring (2) : longName (argument);
        // Messages name a short option as it was typed, and a long one without its value.
        const auto shown = argument.startsWith ("--") ? "--" + name.upToFirstOccurrenceOf ("=", false, false) : argument;
        juce::String value;
        const bool inlineValue = name.contains ("=");
        if (inlineValue)
        {
            // Splits at the first equals sign, so the value may contain more of them:
            // "--preset-file=a=b" gives "a=b".
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }

        if (isFlag (name))
        {
            if (inlineValue)
            {
                parsed.error = shown + " takes no value";
                return parsed;
            }
            const auto* flag = findFlag (name);
            // Writes through the table's pointer to member. Giving a flag twice changes nothing.
            command.*(flag->member) = flag->value;
            if (! changesNoRender (name))
                command.renderOptions.add ("--" + name);
            continue;
        }

        if (! inlineValue)
        {
            if (i + 1 >= arguments.size())
            {
                parsed.error = shown + " needs a value";
                return parsed;
            }
            // The next argument is taken whatever it starts with, which is what lets negative
            // numbers follow an option without an equals sign.
            value = arguments[++i];
        }

        if (parsed.error = applyOption (command, parameters, name, value, workingDirectory); parsed.error.isNotEmpty())
            return parsed;
        // Recorded in one form however it was typed: "-t flac" and "--type flac" both become
        // "--type=flac". A parameter keeps the spelling the user chose for its name.
        if (! changesNoRender (name))
            command.renderOptions.add ("--" + name + "=" + value);
    }

    // These requests need no files, so they leave before the checks that ask for some. A bad
    // option has still been reported by now.
    if (command.help || command.version || command.listPresets)
        return parsed;
    if (command.quiet && command.verbose)
    {
        parsed.error = "--quiet and --verbose contradict each other";
        return parsed;
    }

    // Filled in after the loop, so that what the user set wins wherever it stands on the command
    // line. emplace leaves an existing ceiling alone; without one, the target's ceiling becomes a
    // single value and so overrides the ceiling of a preset.
    if (const auto& target = command.deliveryTarget)
    {
        if (! command.targetLufs)
            command.targetLufs = target->loudnessLufs;
        command.setup.values.emplace (Parameters::ceilingID, target->ceilingDbtp);
    }
    // A list given with --codec-check is kept; these three codecs are the default for --codec-safe
    // alone.
    if (command.codecSafe && command.codecs.empty())
        command.codecs = parseCodecList ("aac,mp3,opus").codecs;

    // These modes take their files from the option itself, so they return before the checks for
    // inputs and an output.
    if (command.writeDemo || command.manifest != juce::File() || command.collect != juce::File())
    {
        const auto option = command.writeDemo ? "--write-demo" : command.manifest != juce::File() ? "--manifest" : "--collect";
        if (! positional.isEmpty())
            parsed.error = juce::String (option) + " takes no other files";
        else if (command.collect != juce::File() && command.manifest != juce::File())
            parsed.error = "--collect and --manifest are separate steps";
        return parsed;
    }
    // A command with --manifest has returned above, so a sharding option that gets here stands
    // without one.
    if (command.shard || command.shardCount || command.reportDir != juce::File())
    {
        parsed.error = juce::String (command.reportDir != juce::File() ? "--report-dir" : "--shard") + " needs --manifest";
        return parsed;
    }

    // Resolves a file name and remembers it as typed for the messages. A "-" passes through here
    // too and becomes an ordinary path, so the standard input and output flags have to be looked
    // at before such a file is opened.
    const auto fileFor = [&workingDirectory] (const juce::String& given) {
        const auto file = workingDirectory.getChildFile (given);
        PathsAsGiven::remember (file, given);
        return file;
    };

    // With nothing to write, the last file name is an input like the rest, and one name is enough.
    if (command.measureOnly)
    {
        if (positional.isEmpty())
            parsed.error = "no input file given (see --help)";
        for (const auto& given : positional)
            command.inputs.push_back (fileFor (given));
        command.fromStandardInput = positional.contains ("-");
        if (command.fromStandardInput && positional.size() > 1)
            parsed.error = "standard input (\"-\") can only be the one input";
        return parsed;
    }

    if (positional.size() < 2)
    {
        parsed.error = positional.isEmpty() ? "no input file given (see --help)" : "no output file given (see --help)";
        return parsed;
    }

    // The last name is the output and those before it are inputs, so "a.wav b.wav out" gives two
    // inputs and the output "out".
    for (int i = 0; i < positional.size() - 1; ++i)
        command.inputs.push_back (fileFor (positional[i]));
    const auto& outputGiven = positional[positional.size() - 1];
    command.output = fileFor (outputGiven);
    // indexOf finds the first "-", which is an input unless it stands last: "- out.wav" reads
    // standard input, while "in.wav -" does not.
    command.fromStandardInput = positional.indexOf ("-") >= 0 && positional.indexOf ("-") < positional.size() - 1;
    command.toStandardOutput = outputGiven == "-";
    // The checks form one chain, so a single message is given. Streams come first, because "-" can
    // never serve as the folder that several inputs need.
    if ((command.fromStandardInput || command.toStandardOutput) && command.inputs.size() > 1)
        parsed.error = "standard input or output (\"-\") takes one input and one output";
    else if (command.toStandardOutput && command.outputType.isNotEmpty() && command.outputType != "wav")
        parsed.error = "standard output carries WAV only, not --type " + command.outputType;
    else if (command.inputs.size() > 1 && (command.output.existsAsFile() || looksLikeAudioFile (command.output)))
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
        // The size is checked before the cast to int that fromUTF8 needs, and the bytes before
        // they become a string. The message counts arguments from 1.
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
    // Several inputs make the output a folder even if it does not exist yet; a single input does
    // so when the folder is already there.
    const bool toFolder = command.inputs.size() > 1 || command.output.isDirectory();
    // Returns a copy of the plan with the error set. Pairs added before the failure are still in
    // it, so error has to be checked before files is used.
    const auto fail = [&plan] (const juce::String& error) {
        plan.error = error;
        return plan;
    };
    // With one output file --type has to agree with the extension instead of changing it: "aiff"
    // accepts .aif and .aiff, "wav" accepts .wav and .wave.
    if (! toFolder && command.outputType.isNotEmpty() && ! command.toStandardOutput
        && ! command.output.hasFileExtension (command.outputType == "aiff" ? "aif;aiff" : command.outputType == "wav" ? "wav;wave" : "flac"))
        return fail ("--type " + command.outputType + " does not match " + quotedPath (command.output));

    for (const auto& input : command.inputs)
    {
        auto output = command.output;
        if (toFolder)
        {
            // Lossy inputs cannot be written in their own type: they become WAV unless --type says otherwise.
            auto name = input.getFileName();
            // Without --type, "song.flac" keeps its name and "song.mp3" becomes "song.wav"; with
            // --type aiff both become "song.aiff".
            if (command.outputType.isNotEmpty() || ! input.hasFileExtension ("wav;wave;aif;aiff;flac"))
                name = input.getFileNameWithoutExtension() + typeExtension (command.outputType.isNotEmpty() ? command.outputType : "wav");
            output = command.output.getChildFile (name);
            // Messages show the folder as typed with the name added. Trailing slashes are trimmed
            // first, so "out/" gives "out/song.wav" and not a double slash.
            PathsAsGiven::remember (output, PathsAsGiven::of (command.output).trimCharactersAtEnd ("/") + "/" + name);
        }
        if (! command.toStandardOutput)
        {
            // The text is fetched before the link is followed, because the file it leads to has
            // another full path, under which nothing may be remembered yet.
            const auto given = PathsAsGiven::of (output);
            output = throughLinks (output);
            PathsAsGiven::remember (output, given);
            if (const auto error = checkOutputType (output, command.format.value_or (defaultSampleFormatFor (output))); error.isNotEmpty())
                return fail (error);
            if (output.existsAsFile() && ! command.overwrite)
                return fail (quotedPath (output) + " exists; add -y (--overwrite) to replace it");
        }
        // Two inputs with the same name from different folders, such as a/song.wav and b/song.wav,
        // meet in one output folder. Outputs are compared after links are followed, so two links
        // to one file are noticed as well.
        for (const auto& [earlierInput, earlierOutput] : plan.files)
            if (isSameFile (earlierOutput, output))
                return fail (quotedPath (earlierInput) + " and " + quotedPath (input) + " would both be written to " + quotedPath (output));
        // Compares with the whole list of inputs, not just the one being planned, since an output
        // could otherwise replace an input whose turn is still to come.
        for (const auto& anyInput : command.inputs)
            if (isSameFile (anyInput, output))
                return fail (quotedPath (output) + " would overwrite an input");
        plan.files.emplace_back (input, output);
    }
    return plan;
}

RenderJob makeRenderJob (const RenderCommand& command, std::vector<Track> tracks, const std::atomic<bool>* stop)
{
    RenderJob job;
    job.tracks = std::move (tracks);
    job.setup = command.setup;
    job.blockSize = command.blockSize;
    job.format = command.format;
    job.targetLufs = command.targetLufs;
    job.targetName = command.deliveryTarget ? juce::String (command.deliveryTarget->name) : juce::String();
    job.codecs = command.codecs;
    job.codecSafe = command.codecSafe;
    job.measureOnly = command.measureOnly;
    job.keepMetadata = command.keepMetadata;
    // An album gets the full number of jobs as threads within its one job; other renders get one
    // thread per job.
    job.threads = command.album ? command.jobs : 1;
    // The job keeps the bare pointer, so the flag has to outlive its use by the job.
    job.stop = stop;
    // Names the option that asked for true peak, the strongest first. --codec-safe has to be
    // tested before the codec list, because it fills that list itself and would otherwise be
    // reported as --codec-check.
    if (command.deliveryTarget)
        job.truePeakAskedBy = "--target " + job.targetName;
    else if (command.codecSafe)
        job.truePeakAskedBy = "--codec-safe";
    else if (! command.codecs.empty())
        job.truePeakAskedBy = "--codec-check";
    return job;
}
