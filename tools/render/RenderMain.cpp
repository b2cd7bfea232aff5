// nimbra-render: renders audio files through the plug-in's own processor.
// See renderUsage() or --help.

#include "DemoSignal.h"
#include "RenderCommandLine.h"
#include "QuotedPath.h"
#include "RenderJob.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
    constexpr int kUsageError = 2;
    constexpr int kRenderError = 1;
    constexpr int kInterrupted = 130;

    // Raised by Ctrl-C or a termination request: the render stops at its next
    // block and its temporary file is removed, so no partial file stays behind.
    std::atomic<bool> stopRequested { false };

    void requestStop (int)
    {
        stopRequested = true;
    }

    int fail (const juce::String& message, int code)
    {
        std::cerr << "nimbra-render: error: " << message << std::endl;
        return code;
    }

    // A bar on the terminal, redrawn when the whole percentage changes.
    class ProgressBar
    {
    public:
        explicit ProgressBar (bool shown) : enabled (shown) {}

        void show (const juce::String& name, const juce::String& pass, double fraction)
        {
            const int percent = static_cast<int> (fraction * 100.0);
            if (! enabled || (percent == lastPercent && pass == lastPass))
                return;
            lastPercent = percent;
            lastPass = pass;
            constexpr int width = 30;
            const int filled = percent * width / 100;
            std::cerr << "\r\033[K" << name << " (" << pass << ") [" << std::string (static_cast<size_t> (filled), '#')
                      << std::string (static_cast<size_t> (width - filled), ' ') << "] " << percent << "%   " << std::flush;
        }

        void finish()
        {
            if (enabled && lastPercent >= 0)
                std::cerr << "\r\033[K" << std::flush;
            lastPercent = -1;
        }

    private:
        bool enabled;
        int lastPercent = -1;
        juce::String lastPass;
    };

    int writeDemo (const RenderCommand& command)
    {
        constexpr double rate = 48000.0;
        const auto demo = makeDemoSignal (rate, command.demoSeconds);
        juce::String error;
        auto file = OutputFile::create (command.output, rate, demo.getNumChannels(),
                                        command.format.value_or (defaultSampleFormatFor (command.output)), error);
        if (file == nullptr)
            return fail (error, kRenderError);
        if (! file->write (demo, demo.getNumSamples()))
            return fail (quotedPath (command.output) + " could not be written completely", kRenderError);
        if (error = file->commit(); error.isNotEmpty())
            return fail (error, kRenderError);
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderCommandLine (arguments, juce::File::getCurrentWorkingDirectory());
    if (parsed.error.isNotEmpty())
        return fail (parsed.error, kUsageError);
    const auto& command = parsed.command;
    if (command.help)
    {
        std::cout << renderUsage();
        return 0;
    }
    if (command.writeDemo)
        return writeDemo (command);

    const auto plan = planOutputs (command);
    if (plan.error.isNotEmpty())
        return fail (plan.error, kUsageError);
    if (command.inputs.size() > 1 && ! command.output.isDirectory() && ! command.output.createDirectory())
        return fail ("the output folder " + quotedPath (command.output) + " cannot be made", kRenderError);

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    ProgressBar bar (isatty (STDERR_FILENO) != 0);
    juce::Array<juce::var> reports;
    int status = 0;
    for (const auto& [input, output] : plan.jobs)
    {
        RenderJob job;
        job.input = input;
        job.output = output;
        job.setup = command.setup;
        job.blockSize = command.blockSize;
        job.format = command.format;
        job.targetLufs = command.targetLufs;
        job.stop = &stopRequested;
        job.progress = [&bar, name = input.getFileName()] (const juce::String& pass, double fraction) { bar.show (name, pass, fraction); };

        RenderReport report;
        const auto error = job.run (report);
        bar.finish();
        if (stopRequested)
            return fail ("interrupted", kInterrupted);
        if (error.isNotEmpty())
        {
            status = fail (error, kRenderError);
            continue;
        }
        if (command.json)
            reports.add (report.toJson());
        else
            std::cout << report.toText() << std::endl;
    }

    if (command.json)
        std::cout << juce::JSON::toString (juce::var (reports), false, 4) << std::endl;
    return status;
}
