/*
 * Splits the fuzzer's bytes into arguments, parses them against a prepared folder and checks the
 * resulting command in stages. A refused command line ends the run at once, and commands such as
 * help or a preset listing end after the general limits. The others have their values checked and
 * applied to the shared processor, then their output plan compared with the inputs. The plan is
 * only examined: nothing is rendered.
 */
#include "FuzzSupport.h"

#include "RenderCommandLine.h"

#include <fuzzer/FuzzedDataProvider.h>

// Any nimbra-render command line (one argument per line of the input, as raw
// bytes) in a
// folder holding an input, a preset file and an output folder: an accepted
// command asks only for what the renderer supports, its parameters applied to
// a processor stay in range, and its plan never writes over an input.
namespace
{
    // Built on the first call and reused for the rest of the run. The .wav and .flac hold plain
    // text, and broken.nmb lacks its closing tag and has a value that is no number, so a command
    // can also name a preset that is not well-formed.
    const juce::File& workingFolder()
    {
        static const auto folder = [] {
            const auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("nimbra-fuzz-options");
            made.createDirectory();
            made.getChildFile ("in.wav").replaceWithText ("audio");
            made.getChildFile ("second.flac").replaceWithText ("audio");
            made.getChildFile ("out").createDirectory();
            made.getChildFile ("soft.nmb").replaceWithText (
                "<PARAMETERS><PARAM id=\"ceiling\" value=\"-3\"/><PARAM id=\"mode\" value=\"2\"/></PARAMETERS>");
            made.getChildFile ("broken.nmb").replaceWithText ("<PARAMETERS><PARAM id=\"gain\" value=\"x\"/>");
            return made;
        }();
        return folder;
    }

    bool anyOf (const std::vector<juce::File>& files, const juce::File& file)
    {
        return std::find (files.begin(), files.end(), file) != files.end();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Starts with one empty argument, so empty input still gives one. Each newline opens another:
    // "a\n\nb" becomes "a", "" and "b", and a trailing newline leaves an empty last argument.
    std::vector<std::string> arguments (1);
    for (size_t i = 0; i < size; ++i)
        if (data[i] == '\n')
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char> (data[i]);
    const auto parsed = parseRenderArguments (arguments, workingFolder());
    if (parsed.error.isNotEmpty())
        return 0;

    const auto& command = parsed.command;
    fuzzing::require (command.blockSize >= 1 && command.blockSize <= 8192, "a supported block size");
    fuzzing::require (command.jobs >= 1, "at least one job");
    fuzzing::require (! command.targetLufs || (*command.targetLufs >= -70.0 && *command.targetLufs <= 0.0), "a loudness target in range");
    fuzzing::require (command.demoSeconds >= 1.0 && command.demoSeconds <= 600.0, "a demo length in range");
    // These commands may come without inputs, so they must leave before the input checks below.
    if (command.help || command.version || command.listPresets || command.writeDemo || command.manifest != juce::File()
        || command.collect != juce::File())
        return 0;
    fuzzing::require (! command.inputs.empty(), "an input");
    fuzzing::require (! command.album || command.inputs.size() >= 2, "an album of two inputs or more");

    auto& h = fuzzing::sharedHarness();
    fuzzing::restoreKnownState (h);
    for (const auto& [id, value] : command.setup.values)
    {
        const auto* parameter = h.processor->apvts.getParameter (id);
        fuzzing::require (parameter != nullptr, "a known parameter");
        const auto range = parameter->getNormalisableRange();
        // A NaN fails both comparisons, so this also rules out values that are not numbers.
        fuzzing::require (value >= range.start && value <= range.end, "a value inside its parameter's range");
    }
    // An empty result means the setup was applied; otherwise the range check is skipped.
    if (command.setup.applyTo (*h.processor).isEmpty())
        fuzzing::requireParametersInRange (*h.processor);

    const auto plan = planOutputs (command);
    if (plan.error.isEmpty())
    {
        std::vector<juce::File> outputs;
        for (const auto& [input, output] : plan.files)
        {
            // Each output is compared with all the inputs, not just its own, and then with the
            // outputs before it: if two inputs both led to out/in.wav, the second would fail.
            fuzzing::require (! anyOf (command.inputs, output), "no input overwritten");
            fuzzing::require (! anyOf (outputs, output), "one output per input");
            outputs.push_back (output);
        }
    }
    return 0;
}
