// nimbra-render: renders audio files through the plug-in's own processor.
// See renderUsage() or --help.

#include "Concurrently.h"
#include "DemoSignal.h"
#include "QuotedPath.h"
#include "RenderCommandLine.h"
#include "RenderJob.h"

#include <juce_events/juce_events.h>

#include <ext/stdio_filebuf.h>

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace
{
    constexpr int kUsageError = 2;
    constexpr int kRenderError = 1;
    constexpr int kFellShort = 3;
    constexpr int kInterrupted = 130;

    // Raised by Ctrl-C or a termination request: the render stops at its next
    // block and its temporary file is removed, so no partial file stays behind.
    std::atomic<bool> stopRequested { false };

    void requestStop (int)
    {
        stopRequested = true;
    }

    // The decoding libraries (mpg123 among them) print notices of their own on
    // standard error; those go to /dev/null, and the renderer's messages, one
    // line each, to the terminal through std::cerr.
    void silenceLibraryNotices()
    {
        const int terminal = dup (STDERR_FILENO);
        const int nowhere = open ("/dev/null", O_WRONLY | O_CLOEXEC);
        if (terminal < 0 || nowhere < 0)
        {
            for (const int descriptor : { terminal, nowhere })
                if (descriptor >= 0)
                    close (descriptor);
            return;
        }
        // Never destroyed: std::cerr may still write through it while the program exits.
        std::cerr.rdbuf (new __gnu_cxx::stdio_filebuf<char> (terminal, std::ios::out));
        dup2 (nowhere, STDERR_FILENO);
        close (nowhere);
    }

    int fail (const juce::String& message, int code)
    {
        std::cerr << "nimbra-render: error: " << message << std::endl;
        return code;
    }

    // One bar on the terminal for the whole batch, redrawn when the whole
    // percentage changes; the renders report to it from their threads.
    class BatchProgress
    {
    public:
        BatchProgress (bool shown, std::vector<juce::String> trackNames)
            : enabled (shown), names (std::move (trackNames)), fractions (names.size(), 0.0), passes (names.size())
        {
        }

        void update (size_t track, const juce::String& pass, double fraction)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            fractions[track] = fraction;
            passes[track] = pass;
            draw();
        }

        void finished (size_t track)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            fractions[track] = 1.0;
            passes[track] = {};
        }

        // Runs what prints to the terminal with the bar out of its way.
        void withTerminal (const std::function<void()>& print)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (enabled && lastPercent >= 0)
                std::cerr << "\r\033[K" << std::flush;
            lastPercent = -1;
            print();
        }

    private:
        void draw()
        {
            double sum = 0.0;
            for (const auto fraction : fractions)
                sum += fraction;
            const int percent = static_cast<int> (sum / static_cast<double> (fractions.size()) * 100.0);
            juce::String label;
            if (names.size() == 1)
                label = names.front() + " (" + passes.front() + ")";
            else
            {
                const auto done = std::count (fractions.begin(), fractions.end(), 1.0);
                label = juce::String (names.size()) + " files, " + juce::String (done) + " done";
            }
            if (! enabled || (percent == lastPercent && label == lastLabel))
                return;
            lastPercent = percent;
            lastLabel = label;
            constexpr int width = 30;
            const int filled = percent * width / 100;
            std::cerr << "\r\033[K" << label << " [" << std::string (static_cast<size_t> (filled), '#')
                      << std::string (static_cast<size_t> (width - filled), ' ') << "] " << percent << "%   " << std::flush;
        }

        std::mutex mutex;
        bool enabled;
        std::vector<juce::String> names;
        std::vector<double> fractions;
        std::vector<juce::String> passes;
        int lastPercent = -1;
        juce::String lastLabel;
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
    // An album is one job whose tracks render at once; otherwise every file is a job of its own.
    std::vector<RenderJob> makeJobs (const RenderCommand& command, const OutputPlan& plan)
    {
        std::vector<RenderJob> jobs;
        for (const auto& [input, output] : plan.files)
        {
            if (! command.album || jobs.empty())
                jobs.emplace_back();
            jobs.back().tracks.push_back ({ input, output });
        }
        for (auto& job : jobs)
        {
            job.setup = command.setup;
            job.blockSize = command.blockSize;
            job.format = command.format;
            job.targetLufs = command.targetLufs;
            job.codecs = command.codecs;
            job.codecSafe = command.codecSafe;
            job.threads = command.album ? command.jobs : 1;
            job.stop = &stopRequested;
        }
        return jobs;
    }

    struct Outcome
    {
        juce::String error;
        JobReport report;
        bool done = false;
    };

    // Reports come out in the order of the inputs, each as soon as it and those
    // before it are done: as text, or gathered for one JSON document at the end.
    class OutcomeReporter
    {
    public:
        OutcomeReporter (const RenderCommand& c, size_t jobs) : command (c), outcomes (jobs) {}

        // Called under the terminal's lock.
        void add (size_t job, Outcome outcome)
        {
            outcomes[job] = std::move (outcome);
            outcomes[job].done = true;
            for (; next < outcomes.size() && outcomes[next].done && ! stopRequested; ++next)
                report (outcomes[next]);
        }

        // Prints the JSON document, if asked for, and returns the exit status.
        int finish() const
        {
            if (command.json)
                std::cout << juce::JSON::toString (command.album ? jsonAlbum : juce::var (jsonTracks), false, 4) << std::endl;
            return anyFailed ? kRenderError : anyFellShort ? kFellShort : 0;
        }

    private:
        void report (const Outcome& outcome)
        {
            if (outcome.error.isNotEmpty())
            {
                fail (outcome.error, kRenderError);
                anyFailed = true;
                return;
            }
            for (const auto& track : outcome.report.tracks)
                if (track.warning.isNotEmpty())
                    std::cerr << "nimbra-render: warning: " << track.warning << std::endl;
            if (outcome.report.fallsShort())
            {
                std::cerr << "nimbra-render: warning: codec-safe: " << outcome.report.codecSafety.shortfall << std::endl;
                anyFellShort = true;
            }
            if (! command.json)
                std::cout << outcome.report.toText() << std::flush;
            else if (outcome.report.isAlbum())
                jsonAlbum = outcome.report.toJson();
            else
                jsonTracks.addArray (*outcome.report.toJson().getArray());
        }

        const RenderCommand& command;
        std::vector<Outcome> outcomes;
        size_t next = 0;
        juce::Array<juce::var> jsonTracks;
        juce::var jsonAlbum;
        bool anyFailed = false, anyFellShort = false;
    };

    // Runs the jobs (several at once with --jobs, an album's tracks at once
    // within its job), with a progress bar when standard error was a terminal.
    int renderJobs (const RenderCommand& command, const OutputPlan& plan, bool onTerminal)
    {
        auto jobs = makeJobs (command, plan);
        std::vector<juce::String> names;
        for (const auto& file : plan.files)
            names.push_back (file.first.getFileName());
        BatchProgress bar (onTerminal, names);
        for (size_t j = 0; j < jobs.size(); ++j)
            jobs[j].progress = [&bar, j, album = command.album] (size_t track, const juce::String& pass, double fraction) {
                bar.update (album ? track : j, pass, fraction);
            };

        OutcomeReporter reporter (command, jobs.size());
        try
        {
            runConcurrently (jobs.size(), command.album ? 1 : command.jobs, [&] (size_t j) {
                Outcome outcome;
                outcome.error = jobs[j].run (outcome.report);
                for (size_t t = 0; t < jobs[j].tracks.size(); ++t)
                    bar.finished (command.album ? t : j);
                bar.withTerminal ([&] { reporter.add (j, std::move (outcome)); });
            });
        }
        catch (const std::exception& failure)
        {
            // Temporary files went with their jobs as the exception unwound them.
            return fail (failure.what(), kRenderError);
        }

        if (stopRequested)
            return fail ("interrupted", kInterrupted);
        return reporter.finish();
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back (argv[i]);
    const auto parsed = parseRenderArguments (arguments, juce::File::getCurrentWorkingDirectory());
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
    const bool onTerminal = isatty (STDERR_FILENO) != 0;
    silenceLibraryNotices();
    return renderJobs (command, plan, onTerminal);
}
