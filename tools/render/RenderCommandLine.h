#pragma once

#include "CodecCheck.h"
#include "DeliveryTargets.h"
#include "OutputFile.h"
#include "PluginSetup.h"
#include "RenderJob.h"

#include <optional>

constexpr int kMaxRenderBlockSize = 8192;
constexpr int kMaxRenderJobs = 64;
constexpr int kMaxShards = 100000;

// What a nimbra-render call asks for.
struct RenderCommand
{
    std::vector<juce::File> inputs;
    // The output file for one input; the folder for several.
    juce::File output;
    // "-" as the input or output: WAV on standard input or output.
    bool fromStandardInput = false;
    bool toStandardOutput = false;
    // The type of the files written into a folder: "wav", "aiff" or "flac"
    // (lossless inputs keep their own type when none is given, lossy ones become WAV).
    juce::String outputType;
    PluginSetup setup;
    int blockSize = 512;
    std::optional<SampleFormat> format;
    std::optional<double> targetLufs;
    // A named delivery target (its loudness and ceiling fill what the options leave open).
    std::optional<DeliveryTarget> deliveryTarget;
    std::vector<CodecSpec> codecs;
    bool codecSafe = false;
    // The inputs share one input gain and are measured as one programme.
    bool album = false;
    // How many renders run at once (by default, the number of cores).
    int jobs = 1;
    bool json = false;
    bool help = false;
    bool version = false;
    bool listPresets = false;
    bool quiet = false;
    bool verbose = false;
    // An existing output is replaced only when asked.
    bool overwrite = false;
    // Prints the inputs' report and writes nothing.
    bool measureOnly = false;
    // Carry the inputs' tags, broadcast chunk and cue points into the outputs.
    bool keepMetadata = true;
    // A catalog's rows (input, output, options) instead of files on the command line.
    juce::File manifest;
    // Which of the catalog's units this task renders: K of N. Without it, the
    // batch engine's own variables say (Slurm job arrays, Kubernetes indexed Jobs).
    std::optional<std::pair<int, int>> shard;
    std::optional<int> shardCount;
    // Where each task writes its report, one JSON line per row.
    juce::File reportDir;
    // --collect: merges the reports in this folder into one summary.
    juce::File collect;
    // The options as given that change a render's sound or its file, which a
    // catalog's rows add theirs to.
    juce::StringArray renderOptions;
    // --write-demo: writes the demo signal to output instead of rendering.
    bool writeDemo = false;
    double demoSeconds = 8.0;
};

struct ParsedCommand
{
    RenderCommand command;
    juce::String error;
};

// Parses the arguments after the program name; relative paths are taken
// from workingDirectory.
ParsedCommand parseRenderCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory);

// The same for the program's arguments as they arrive. One that is not UTF-8
// text is refused: JUCE's strings cannot hold it, and a path made of it can
// send JUCE's path handling into an endless loop.
ParsedCommand parseRenderArguments (const std::vector<std::string>& arguments, const juce::File& workingDirectory);

// Each input with the file it renders to (through a symbolic link, the file
// it points to), or why the set cannot be written: two inputs with one output,
// an output that is one of the inputs, a type that cannot be written, or an
// existing output without --overwrite.
struct OutputPlan
{
    std::vector<std::pair<juce::File, juce::File>> files;
    juce::String error;
};

OutputPlan planOutputs (const RenderCommand& command);

// A job for these tracks with the command's settings.
RenderJob makeRenderJob (const RenderCommand& command, std::vector<Track> tracks, const std::atomic<bool>* stop);

juce::String renderUsage();
