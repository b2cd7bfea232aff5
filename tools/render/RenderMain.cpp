// nimbra-render: renders audio files through the plug-in's own processor.
// See renderUsage() or --help.

#include "Catalog.h"
#include "Concurrently.h"
#include "DemoSignal.h"
#include "QuotedPath.h"
#include "RenderCommandLine.h"
#include "RenderJob.h"
#include "RendererVersion.h"
#include "state/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace
{
    // The process's exit statuses besides 0: this one means the command was turned down before any
    // audio was processed.
    constexpr int kUsageError = 2;
    constexpr int kRenderError = 1;
    // The outputs were written, but a peak or a codec-safe goal was missed. Scripts can tell this
    // from a failure, and main() still passes the audio on to standard output for it.
    constexpr int kFellShort = 3;

    // Raised by Ctrl-C or a termination request: the render stops at its next
    // block and its temporary file is removed, so no partial file stays behind.
    // The exit status is 128 and the signal's number, as shells report it.
    std::atomic<bool> stopRequested { false };
    // Stays 0 until a signal arrives. It has a meaning only once stopRequested reads true.
    std::atomic<int> stopSignal { 0 };

    // Runs as a signal handler, so it does nothing but store to atomics: no output, no allocation
    // and no locks belong here.
    void requestStop (int signal)
    {
        // Stored before the flag, so whoever sees stopRequested raised also finds the number
        // needed for the exit status.
        stopSignal = signal;
        stopRequested = true;
    }

    // The decoding libraries (mpg123 among them) print notices of their own on
    // standard error; those go to /dev/null, and the renderer's messages, one
    // line each, to the terminal through std::cerr.
    void silenceLibraryNotices()
    {
        // A second descriptor for the original standard error, taken before dup2() below points
        // descriptor 2 elsewhere. Without it the program's own messages would vanish along with
        // the libraries'.
        const int terminal = dup (STDERR_FILENO);
        const int nowhere = open ("/dev/null", O_WRONLY | O_CLOEXEC);
        if (terminal < 0 || nowhere < 0)
        {
            // One of the two calls may have succeeded, so whichever descriptor is valid is closed.
            // Standard error then stays as it was, and the libraries' notices appear with the
            // rest.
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

    // Hands the code straight back, so a caller can print and leave in one statement: return fail
    // (message, code).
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
            // One lock covers the fractions, the passes and the drawing, because renders report
            // from several threads.
            const std::lock_guard<std::mutex> lock (mutex);
            fractions[track] = fraction;
            passes[track] = pass;
            draw();
        }

        void finished (size_t track)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Exactly 1.0, since draw() counts finished files by comparing with that value. A
            // failed job comes through here too, so on the bar "done" means ended, not succeeded.
            fractions[track] = 1.0;
            passes[track] = {};
        }

        // Runs what prints to the terminal with the bar out of its way.
        void withTerminal (const std::function<void()>& print)
        {
            // Held while print() runs, so no thread can redraw the bar in the middle of a report.
            // The mutex is not recursive: print() must not call back into this object, or it would
            // deadlock.
            const std::lock_guard<std::mutex> lock (mutex);
            if (enabled && lastPercent >= 0)
                std::cerr << "\r\033[K" << std::flush;
            // No real percentage equals -1, so the next update draws the bar again even if neither
            // percentage nor label has changed.
            lastPercent = -1;
            print();
        }

    private:
        // The caller holds the mutex.
        void draw()
        {
            double sum = 0.0;
            for (const auto fraction : fractions)
                sum += fraction;
            // The mean over all files, cut to a whole number. With four files at 1.0, 0.5, 0 and 0
            // the sum is 1.5, the mean 0.375 and the result 37.
            const int percent = static_cast<int> (sum / static_cast<double> (fractions.size()) * 100.0);
            juce::String label;
            if (names.size() == 1)
                label = names.front() + " (" + passes.front() + ")";
            else
            {
                const auto done = std::count (fractions.begin(), fractions.end(), 1.0);
                label = juce::String (names.size()) + " files, " + juce::String (done) + " done";
            }
            // Updates can arrive far more often than the bar changes. The label is compared as
            // well, so a new pass or another finished file shows even at the same percentage.
            if (! enabled || (percent == lastPercent && label == lastLabel))
                return;
            lastPercent = percent;
            lastLabel = label;
            constexpr int width = 30;
            // At 37 percent this gives 37 * 30 / 100 = 11 marks and 19 spaces. Fractions must stay
            // within 0 to 1: beyond that, width - filled would be negative and become a huge
            // string length.
            const int filled = percent * width / 100;
            std::cerr << "\r\033[K" << label << " [" << std::string (static_cast<size_t> (filled), '#')
                      << std::string (static_cast<size_t> (width - filled), ' ') << "] " << percent << "%   " << std::flush;
        }

        std::mutex mutex;
        bool enabled;
        // Declared before fractions and passes, whose initialisers take their size from this
        // member. Members are initialised in the order of declaration, so moving it below them
        // would break that.
        std::vector<juce::String> names;
        std::vector<double> fractions;
        std::vector<juce::String> passes;
        int lastPercent = -1;
        juce::String lastLabel;
    };

    // Writes the demo signal through OutputFile and returns an exit status. An existing file
    // without the overwrite option is a usage error, checked before any signal is made.
    int writeDemo (const RenderCommand& command)
    {
        constexpr double rate = 48000.0;
        if (command.output.existsAsFile() && ! command.overwrite)
            return fail (quotedPath (command.output) + " exists; add -y (--overwrite) to replace it", kUsageError);
        auto demo = makeDemoSignal (rate, command.demoSeconds);
        juce::String error;
        auto file = OutputFile::create (command.output, rate, demo.getNumChannels(),
                                        command.format.value_or (defaultSampleFormatFor (command.output)), error);
        if (file == nullptr)
            return fail (error, kRenderError);
        if (! file->write (demo, demo.getNumSamples()))
            return fail (quotedPath (command.output) + " could not be written completely", kRenderError);
        // Writing the samples does not finish the job: commit() can fail as well, and its message
        // is empty on success.
        if (error = file->commit(); error.isNotEmpty())
            return fail (error, kRenderError);
        return 0;
    }

    // Resolves each factory preset through resolveSettings() and prints one aligned line for it,
    // or gathers them all into one JSON array. No audio is read or rendered.
    int listPresets (bool json)
    {
        juce::Array<juce::var> presets;
        for (int i = 0; i < kNumFactoryPresets; ++i)
        {
            PluginSetup setup;
            setup.factoryPreset = i;
            const auto s = resolveSettings (setup).settings;
            if (json)
            {
                RenderReport described;
                described.settings = s;
                // Nothing lowers the ceiling here, so the ceiling asked for is the preset's own.
                described.requestedCeilingDb = s.ceilingDb;
                presets.add (described.settingsJson());
                continue;
            }
            std::cout << juce::String (kFactoryPresets[static_cast<size_t> (i)].name).paddedRight (' ', 34) << " "
                      << s.modeName().paddedRight (' ', 8) << "gain " << decibels (s.gainDb, "dB").paddedLeft (' ', 9)
                      << "  ceiling " << (juce::String (s.ceilingDb, 1) + " " + s.ceilingUnit()).paddedLeft (' ', 10)
                      << "  attack " << juce::String (s.attackPercent, 1).paddedLeft (' ', 5) << " %  release "
                      << juce::String (s.releasePercent, 1).paddedLeft (' ', 5) << " %  lookahead " << juce::String (s.lookaheadMs, 1)
                      << " ms  Air " << (s.air ? "on " : "off") << "  true peak " << (s.truePeak ? "on" : "off") << "\n";
        }
        if (json)
            std::cout << juce::JSON::toString (presets, false, 4) << std::endl;
        return 0;
    }

    // An album is one job whose tracks render at once; otherwise every file is a job of its own.
    std::vector<RenderJob> makeJobs (const RenderCommand& command, const OutputPlan& plan)
    {
        std::vector<std::vector<Track>> groups;
        for (const auto& [input, output] : plan.files)
        {
            // Three files give one group of three for an album, which opens a group for the first
            // file only, and three groups of one otherwise. Outside an album, job j is therefore
            // file j of the plan, which renderJobs() relies on for names and bar slots.
            if (! command.album || groups.empty())
                groups.emplace_back();
            groups.back().push_back ({ input, output });
        }
        std::vector<RenderJob> jobs;
        for (auto& tracks : groups)
            jobs.push_back (makeRenderJob (command, std::move (tracks), &stopRequested));
        return jobs;
    }

    // What one job left behind. The report counts only when the error is empty.
    struct Outcome
    {
        juce::String error;
        JobReport report;
        // Tells a job that ended from one that never ran: a fresh Outcome has an empty error too
        // and would otherwise pass for a success.
        bool done = false;
    };

    // Reports come out in the order of the inputs, each as soon as it and those
    // before it are done: as text, or gathered for one JSON document at the end.
    class OutcomeReporter
    {
    public:
        OutcomeReporter (const RenderCommand& c, const std::vector<RenderJob>& j, std::ostream& reportStream)
            : command (c), jobs (j), outcomes (j.size()), out (reportStream)
        {
        }

        // Called under the terminal's lock.
        void add (size_t job, Outcome outcome)
        {
            // If jobs end in the order 2, 0, 1, adding 2 prints nothing, adding 0 prints 0, and
            // adding 1 prints 1 and then 2.
            outcomes[job] = std::move (outcome);
            outcomes[job].done = true;
            // Reporting pauses once a stop is raised, because report() would count an interrupted
            // job as failed. finish() sorts out what is left.
            for (; next < outcomes.size() && outcomes[next].done && ! stopRequested; ++next)
                report (next);
        }

        // Prints the JSON document, if asked for, and the summary; returns the exit status.
        int finish()
        {
            // After a stop, jobs that finished are reported still; those a stop
            // kept from finishing count as skipped.
            for (size_t j = next; j < outcomes.size(); ++j)
            {
                // An abandoned job is recognised by how its message ends, so that wording is a
                // contract with RenderJob::run(): change it there and interrupted jobs would be
                // counted as failed. When all jobs were added and no stop came, next is already at
                // the end and this loop does nothing.
                if (outcomes[j].done && ! outcomes[j].error.endsWith ("interrupted"))
                {
                    report (j);
                    continue;
                }
                // Counts are of tracks, not jobs: an interrupted album of five tracks adds five
                // skipped entries.
                for (const auto& track : jobs[j].tracks)
                {
                    tracksJson.add (skipped (track));
                    ++skippedCount;
                }
            }
            if (command.json)
            {
                // DynamicObject is reference counted and juce::var holds the reference, so these
                // objects need no delete.
                auto* document = new juce::DynamicObject();
                document->setProperty ("renderer", "nimbra-render");
                document->setProperty ("version", rendererVersion());
                document->setProperty ("tracks", tracksJson);
                // Remains a void var, written as null, if the album failed or was interrupted.
                if (command.album)
                    document->setProperty ("album", albumJson);
                auto* summary = new juce::DynamicObject();
                summary->setProperty (command.measureOnly ? "measured" : "rendered", doneCount);
                summary->setProperty ("failed", failedCount);
                summary->setProperty ("skipped", skippedCount);
                document->setProperty ("summary", juce::var (summary));
                out << juce::JSON::toString (juce::var (document), false, 4) << std::endl;
            }
            // A single file needs no totals. With --quiet the line appears only if something
            // failed.
            if ((outcomes.size() > 1 || jobs.front().tracks.size() > 1) && ! jsonOnStandardError())
                if (! command.quiet || failedCount > 0)
                    std::cerr << "nimbra-render: " << doneCount << (command.measureOnly ? " measured, " : " rendered, ") << failedCount
                              << " failed, " << skippedCount << " skipped" << std::endl;
            // A stop outranks every other result: Ctrl-C (signal 2) gives 130 and a termination
            // request (15) gives 143. After that a failed track outranks one that fell short.
            if (stopRequested)
                return fail ("interrupted", 128 + stopSignal.load());
            return failedCount > 0 ? kRenderError : anyFellShort ? kFellShort : 0;
        }

    private:
        // With the JSON document on standard error (the audio goes to standard
        // output), warnings stay in the document, which must parse.
        bool jsonOnStandardError() const { return command.json && command.toStandardOutput; }

        void warn (const juce::String& warning) const
        {
            if (! jsonOnStandardError())
                std::cerr << "nimbra-render: warning: " << warning << std::endl;
        }

        static juce::var skipped (const Track& track)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("input", track.input.getFullPathName());
            // A measured track has no output, which the plan marks with an empty File, so the
            // property is left out.
            if (track.output != juce::File())
                object->setProperty ("output", track.output.getFullPathName());
            object->setProperty ("status", "skipped");
            return juce::var (object);
        }

        // Prints one ended job and adds its tracks to the counts and the JSON array. It must run
        // once per job, in input order, since that fixes the order of the entries.
        void report (size_t j)
        {
            const auto& outcome = outcomes[j];
            if (outcome.error.isNotEmpty())
            {
                // Called just for its message. The exit status comes later, from failedCount in
                // finish().
                if (! jsonOnStandardError())
                    fail (outcome.error, kRenderError);
                // A job fails as a whole, so each of its tracks is listed as failed with the same
                // message, an album's included.
                for (const auto& track : jobs[j].tracks)
                {
                    RenderReport failed;
                    failed.input = track.input;
                    failed.output = track.output;
                    failed.error = outcome.error;
                    tracksJson.add (failed.toJson());
                    ++failedCount;
                }
                return;
            }
            for (const auto& track : outcome.report.tracks)
                for (const auto& warning : track.warnings)
                    warn (warning);
            // Falling short is not a failure: the tracks still count as done below, and only the
            // warning and the exit status tell.
            if (outcome.report.fallsShort())
            {
                const auto& safety = outcome.report.codecSafety;
                // The codec shortfall has its own explanation and comes first. In the other case
                // the output's own peak is the cause.
                warn (safety.asked && ! safety.met ? "codec-safe: " + safety.shortfall
                                                   : juce::String ("the output's peak reads over the ceiling asked for"));
                anyFellShort = true;
            }
            doneCount += static_cast<int> (outcome.report.tracks.size());
            tracksJson.addArray (outcome.report.trackJson());
            // An album is a single job, so this is set at most once.
            if (command.album)
                albumJson = outcome.report.albumJson();
            // Flushed so that a report sent down a pipe or into a file appears when its job ends,
            // not when the batch does. Warnings above are printed even with --quiet.
            if (! command.json && ! command.quiet)
                out << outcome.report.toText() << std::flush;
        }

        // The command, the jobs and the stream are held by reference: they must outlive the
        // reporter, and the jobs must not be added to or reordered meanwhile, as outcomes are
        // matched to them by index.
        const RenderCommand& command;
        const std::vector<RenderJob>& jobs;
        std::vector<Outcome> outcomes;
        std::ostream& out;
        // The first job not yet reported; those before it have all been printed and counted.
        size_t next = 0;
        juce::Array<juce::var> tracksJson;
        juce::var albumJson;
        int doneCount = 0, failedCount = 0, skippedCount = 0;
        bool anyFellShort = false;
    };

    // Runs the jobs (several at once with --jobs, an album's tracks at once
    // within its job), with a progress bar when standard error was a terminal.
    int renderJobs (const RenderCommand& command, const OutputPlan& plan, bool onTerminal, std::ostream& reportStream)
    {
        auto jobs = makeJobs (command, plan);
        std::vector<juce::String> names;
        for (const auto& file : plan.files)
            names.push_back (file.first.getFileName());
        // Verbose steps are written line by line to the same terminal and would tear the bar
        // apart, so only one of the two is used.
        BatchProgress bar (onTerminal && ! command.quiet && ! command.verbose, names);
        std::mutex logLock;
        for (size_t j = 0; j < jobs.size(); ++j)
        {
            // A job numbers its tracks from 0. In an album that number is the bar's slot;
            // otherwise each job has the single track 0 and the job's index is the slot, so the
            // third file reports to slot 2.
            jobs[j].progress = [&bar, j, album = command.album] (size_t track, const juce::String& pass, double fraction) {
                bar.update (album ? track : j, pass, fraction);
            };
            if (command.verbose)
                jobs[j].log = [&logLock, name = names[command.album ? 0 : j], album = command.album] (const juce::String& step) {
                    // Steps come from several threads at once; the lock keeps each line whole.
                    const std::lock_guard<std::mutex> lock (logLock);
                    std::cerr << "nimbra-render: " << (album ? juce::String ("album") : name) << ": " << step << std::endl;
                };
        }

        OutcomeReporter reporter (command, jobs, reportStream);
        try
        {
            // An album has just one job, and its concurrency lies inside RenderJob::run().
            runConcurrently (jobs.size(), command.album ? 1 : command.jobs, [&] (size_t j) {
                Outcome outcome;
                outcome.error = jobs[j].run (outcome.report);
                // Each call takes and releases the bar's lock before withTerminal() takes it again
                // below. Moving this into the printing function would deadlock.
                for (size_t t = 0; t < jobs[j].tracks.size(); ++t)
                    bar.finished (command.album ? t : j);
                // The bar's lock also guards the reporter, which has no lock of its own, so add()
                // must be called from in here.
                bar.withTerminal ([&] { reporter.add (j, std::move (outcome)); });
            });
        }
        catch (const std::exception& failure)
        {
            // Temporary files went with their jobs as the exception unwound them.
            return fail (failure.what(), kRenderError);
        }
        return reporter.finish();
    }

    // Standard input, kept in a temporary file for as long as the render reads it.
    juce::String takeStandardInput (const juce::File& into)
    {
        // Closes the file on every return. The deleter is not called for a null pointer, so a
        // failed open needs no special case.
        std::unique_ptr<FILE, int (*) (FILE*)> file (std::fopen (into.getFullPathName().toRawUTF8(), "wb"), std::fclose);
        if (file == nullptr)
            return "standard input cannot be kept in a temporary file in " + into.getParentDirectory().getFullPathName();
        std::vector<char> chunk (1 << 16);
        // Zero means either the end of the input or an error, which is why ferror() is asked after
        // the loop. "interrupted" is just the message: the caller picks the exit status from
        // stopRequested.
        for (size_t got; (got = std::fread (chunk.data(), 1, chunk.size(), stdin)) > 0;)
            if (stopRequested)
                return "interrupted";
            else if (std::fwrite (chunk.data(), 1, got, file.get()) != got)
                return "standard input cannot be kept in a temporary file in " + into.getParentDirectory().getFullPathName() + " (disk full?)";
        if (std::ferror (stdin))
            return "standard input could not be read";
        // A full disk may not show until buffered bytes are pushed out, and the closing in the
        // deleter reports nothing, so the flush is checked here.
        if (std::fflush (file.get()) != 0)
            return "standard input cannot be kept in a temporary file in " + into.getParentDirectory().getFullPathName() + " (disk full?)";
        return {};
    }

    // Copies the finished render to standard output and returns an error message, or an empty
    // string once the last byte is out.
    juce::String giveToStandardOutput (const juce::File& rendered)
    {
        // The loop below writes straight to the descriptor, past std::cout's buffer; text still
        // waiting there would otherwise land after or amid the audio.
        std::cout.flush();
        std::unique_ptr<FILE, int (*) (FILE*)> file (std::fopen (rendered.getFullPathName().toRawUTF8(), "rb"), std::fclose);
        if (file == nullptr)
            return "the render could not be read back for standard output";
        std::vector<char> chunk (1 << 16);
        for (size_t got; (got = std::fread (chunk.data(), 1, chunk.size(), file.get())) > 0;)
            for (size_t sent = 0; sent < got;)
            {
                // A pipe may accept less than offered. If it takes 4096 of 65536 bytes, sent
                // becomes 4096 and the next call offers the remaining 61440.
                const auto n = ::write (STDOUT_FILENO, chunk.data() + sent, got - sent);
                // A signal that arrived before anything was written is no error; the same bytes
                // are offered again.
                if (n < 0 && errno == EINTR)
                    continue;
                // Because main() ignores SIGPIPE, a reader that has gone away shows up here as a
                // failed write.
                if (n <= 0)
                    return "standard output was closed before the whole render was written";
                sent += static_cast<size_t> (n);
            }
        return {};
    }
}

// Modes that render nothing from the inputs return first. A catalog then takes its own path; the
// rest is planned, rendered by renderJobs() and, for "-", copied to standard output at the end.
int main (int argc, char* argv[])
{
    // Keeps JUCE's message manager alive for the whole run. Declared first, so it is destroyed
    // after every other local here.
    juce::ScopedJuceInitialiser_GUI juce;

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back (argv[i]);
    auto parsed = parseRenderArguments (arguments, juce::File::getCurrentWorkingDirectory());
    if (parsed.error.isNotEmpty())
        return fail (parsed.error, kUsageError);
    auto& command = parsed.command;
    if (command.help)
    {
        std::cout << renderUsage();
        return 0;
    }
    if (command.version)
    {
        std::cout << "nimbra-render " << rendererVersion() << std::endl;
        return 0;
    }
    if (command.listPresets)
        return listPresets (command.json);
    if (command.writeDemo)
        return writeDemo (command);
    if (command.collect != juce::File())
        return collectReports (command, std::cout);

    // The modes above have returned by now, so Ctrl-C ends those in the system's default way,
    // without this flag.
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
    // A reader of standard output that goes away is an error to report, not a
    // signal that kills the renderer before it removes its temporary files.
    std::signal (SIGPIPE, SIG_IGN);

    // A manifest hands the work to renderCatalog(), limited to the shard chosen from the command
    // and the environment.
    if (command.manifest != juce::File())
    {
        const auto shard = chooseShard (command, [] (const char* name) { return std::getenv (name); });
        if (shard.error.isNotEmpty())
            return fail (shard.error, kUsageError);
        silenceLibraryNotices();
        const int status = renderCatalog (command, shard, stopRequested, std::cout);
        // A stop replaces whatever status the catalog returned, as OutcomeReporter::finish() does
        // for ordinary batches.
        return stopRequested ? fail ("interrupted", 128 + stopSignal.load()) : status;
    }

    // "-": the audio goes through temporary files, which libsndfile can seek in.
    std::unique_ptr<juce::TemporaryFile> standardInput, standardOutput;
    if (command.fromStandardInput)
    {
        // Deleted when its owner goes out of scope at the end of main(), so the file is there for
        // the whole render and gone on every return.
        standardInput = std::make_unique<juce::TemporaryFile> (".wav");
        if (const auto error = takeStandardInput (standardInput->getFile()); error.isNotEmpty())
            return stopRequested ? fail (error, 128 + stopSignal.load()) : fail (error, kRenderError);
        // From here on the input is an ordinary file, and planning and rendering need no special
        // case for "-".
        command.inputs.front() = standardInput->getFile();
        PathsAsGiven::remember (command.inputs.front(), kStandardInput);
    }
    if (command.toStandardOutput)
    {
        standardOutput = std::make_unique<juce::TemporaryFile> (".wav");
        command.output = standardOutput->getFile();
        // The output is now the program's own temporary file, so there is no file of the user's to
        // protect from being replaced.
        command.overwrite = true;
        PathsAsGiven::remember (command.output, kStandardOutput);
    }

    OutputPlan plan;
    // Measuring writes nothing: each input is paired with an empty File, and planOutputs() is not
    // called.
    if (command.measureOnly)
        for (const auto& input : command.inputs)
            plan.files.emplace_back (input, juce::File());
    else
        plan = planOutputs (command);
    if (plan.error.isNotEmpty())
        return fail (plan.error, kUsageError);
    // Several inputs need a folder to go into, made here if it is not there. This follows the
    // check of the plan, so a usage error returns before the folder is created.
    if (! command.measureOnly && command.inputs.size() > 1 && ! command.output.isDirectory() && ! command.output.createDirectory())
        return fail ("the output folder " + quotedPath (command.output) + " cannot be made", kRenderError);

    // Must be asked before silenceLibraryNotices(), after which descriptor 2 is /dev/null and the
    // answer would be no.
    const bool onTerminal = isatty (STDERR_FILENO) != 0;
    silenceLibraryNotices();
    // When the audio takes standard output, the reports go to standard error so that they cannot
    // mix with it.
    const int status = renderJobs (command, plan, onTerminal, command.toStandardOutput ? std::cerr : std::cout);
    // Only a finished render is passed on, including one that fell short. After a failure or a
    // stop, standard output receives no audio at all.
    if (standardOutput != nullptr && (status == 0 || status == kFellShort))
        if (const auto error = giveToStandardOutput (standardOutput->getFile()); error.isNotEmpty())
            return fail (error, kRenderError);
    return status;
}
