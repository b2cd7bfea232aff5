/*
 * Renders one task's share of a manifest and records what became of every row in it. chooseShard
 * gives the task's index and count; renderCatalog does not look at the choice's error, so a caller
 * must do so first. renderCatalog checks its units one after another with prepareRow and upToDate,
 * settling there the rows that fail or need no work, and claims the remaining outputs with a
 * provisional sidecar. Only then does renderUnit run, concurrently over units. A RowWork carries
 * each row through these steps, and printRow, reportLine and writeReport read their results from
 * it.
 */
#include "Catalog.h"

#include "Concurrently.h"
#include "Manifest.h"
#include "QuotedPath.h"
#include "RendererVersion.h"
#include "Sidecar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>

namespace
{
    // One row of this task's units, from its command to what became of it.
    struct RowWork
    {
        // Points into the manifest held by renderCatalog, whose rows must stay in place as long as
        // this is used.
        const ManifestRow* row = nullptr;
        RenderCommand command;
        Track track;
        // The render options as given, without the file names. Sidecars are matched against them,
        // and an album's rows must agree on them.
        juce::StringArray settings;
        // Taken before the render. A row without it is never skipped, because there is nothing to
        // hold against the sidecar.
        std::optional<FileIdentity> input;
        // "rendered", "skipped" or "failed"; empty while undecided.
        juce::String status;
        juce::String error;
        // What the render reported for this track, or the sidecar's copy of it when the row is
        // skipped. It stays void for a row that failed before it had either.
        juce::var trackJson;
        // This row's even share of its unit's time; zero when nothing was rendered.
        double seconds = 0.0;
        bool outputExisted = false;

        // A second call replaces the first message, so code that fails a whole album passes over
        // rows that already failed where their own reason should stay.
        void fail (const juce::String& why)
        {
            status = "failed";
            error = why;
        }
    };

    // Digits only, so a sign, a space or an empty text gives nothing. Nine digits at most keep the
    // value, up to 999999999, within an int.
    std::optional<int> wholeNumber (const char* text)
    {
        if (text == nullptr)
            return std::nullopt;
        const juce::String value (text);
        if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 9)
            return std::nullopt;
        return value.getIntValue();
    }

    // Several tasks may make one folder at once: it is there either way.
    bool madeOrThere (const juce::File& folder)
    {
        return folder.isDirectory() || folder.createDirectory() || folder.isDirectory();
    }

    // A relative output is taken from the manifest's folder and an absolute one stands as it is,
    // so both spellings of one file compare equal.
    juce::File resolvedOutput (const Manifest& manifest, const ManifestRow& row)
    {
        return manifest.folder.getChildFile (row.output);
    }

    // A later row that writes an earlier row's output fails: two tasks must never write one file.
    void failRepeatedOutputs (Manifest& manifest)
    {
        // Runs over the whole manifest, not just one task's rows, so tasks reading the same
        // manifest agree on which row loses. If rows 2 and 5 both write a.wav, row 2 keeps it and
        // row 5 fails, even when different tasks hold them.
        std::map<juce::String, int> firstRow;
        for (auto& row : manifest.rows)
        {
            // A row that is already bad writes nothing, so it does not claim its output from a
            // later good row.
            if (row.error.isNotEmpty())
                continue;
            const auto [found, added] = firstRow.emplace (resolvedOutput (manifest, row).getFullPathName(), row.number);
            if (! added)
                row.error = "line " + juce::String (row.line) + ": row " + juce::String (found->second) + " writes the same output";
        }
    }

    // The row's command: the command line's render options, then the row's own.
    void prepareRow (const Manifest& manifest, const RenderCommand& command, RowWork& work)
    {
        const auto& row = *work.row;
        if (row.error.isNotEmpty())
            return work.fail (row.error);
        if (row.input == "-" || row.output == "-")
            return work.fail ("line " + juce::String (row.line) + ": a catalog's rows name files, not standard input or output");
        // The row goes through the same parser as a command line of its own. The "--" ends the
        // options, so a file name that starts with a dash is still a file name.
        auto arguments = command.renderOptions;
        arguments.addArray (row.options);
        arguments.addArray ({ "--", row.input, row.output });
        auto parsed = parseRenderCommandLine (arguments, manifest.folder);
        if (parsed.error.isNotEmpty())
            return work.fail ("line " + juce::String (row.line) + ": " + parsed.error);
        work.command = std::move (parsed.command);
        // Whether an existing output may be replaced is decided in upToDate, from its sidecar and
        // the catalog's own --overwrite; the row's command must not refuse it again.
        work.command.overwrite = true;
        // Parallel work happens between units, in renderCatalog.
        work.command.jobs = 1;
        const auto plan = planOutputs (work.command);
        if (plan.error.isNotEmpty())
            return work.fail ("line " + juce::String (row.line) + ": " + plan.error);
        // A row names one input and one output, so the plan's first pair is the whole plan.
        work.track = { plan.files.front().first, plan.files.front().second };
        // A catalog's outputs go into folders of their own, made as needed
        // (by whichever task of the array comes first).
        if (const auto folder = work.track.output.getParentDirectory(); ! madeOrThere (folder))
            return work.fail ("line " + juce::String (row.line) + ": the folder of " + quotedPath (work.track.output) + " cannot be made");
        work.settings = command.renderOptions;
        work.settings.addArray (row.options);
    }

    // Whether the unit's rows stand as their sidecars say; a row whose output
    // is someone else's file fails unless --overwrite allows replacing it.
    bool upToDate (const RenderCommand& command, RowWork& work)
    {
        // Kept for the sidecar that renderUnit writes, so this must run for each row that is going
        // to be rendered.
        work.input = FileIdentity::of (work.track.input);
        work.outputExisted = work.track.output.existsAsFile();
        const auto sidecar = Sidecar::read (work.track.output);
        // Any readable sidecar marks the output as ours, even one that no longer matches; such an
        // output is rendered again without --overwrite.
        if (work.outputExisted && ! sidecar && ! command.overwrite)
        {
            work.fail (quotedPath (work.track.output) + " exists and is no render of nimbra-render's (it has no "
                       + Sidecar::fileFor (work.track.output).getFileName() + "); add -y (--overwrite) to replace it");
            return false;
        }
        // --overwrite plays no part here: a row whose sidecar still matches is skipped with or
        // without it.
        if (sidecar && work.input && sidecar->describes (work.track.output, *work.input, work.settings))
        {
            // Lets a skipped row report the same track details as when it was rendered.
            work.trackJson = sidecar->track;
            return true;
        }
        return false;
    }

    // Builds the JSON object for one row: the track's details, if there are some, with the row's
    // place in the manifest, its status and the shard added.
    juce::var reportLine (const RowWork& work, const ShardChoice& shard)
    {
        // A juce::var shares its object when copied, so the track goes through text and back to
        // get an object of its own. Setting properties on the shared one would change
        // work.trackJson too.
        auto line = work.trackJson.isObject() ? juce::JSON::parse (juce::JSON::toString (work.trackJson, true)) : juce::var (new juce::DynamicObject());
        auto* object = line.getDynamicObject();
        object->setProperty ("row", work.row->number);
        object->setProperty ("line", work.row->line);
        // The track's own input and output names win; the manifest's text fills in for rows that
        // failed before rendering.
        if (! object->hasProperty ("input"))
            object->setProperty ("input", work.row->input);
        if (! object->hasProperty ("output"))
            object->setProperty ("output", work.row->output);
        if (work.row->album.isNotEmpty())
            object->setProperty ("album", work.row->album);
        object->setProperty ("status", work.status);
        if (work.error.isNotEmpty())
            object->setProperty ("error", work.error);
        else
            object->removeProperty ("error");
        // Rounded to milliseconds: 1.23456 becomes 1.235.
        object->setProperty ("seconds", std::round (work.seconds * 1000.0) / 1000.0);
        object->setProperty ("shard", juce::String (shard.index) + "/" + juce::String (shard.count));
        return line;
    }

    // Returns an error message, or an empty string when the report is written or no report folder
    // was asked for.
    juce::String writeReport (const RenderCommand& command, const ShardChoice& shard, const std::vector<RowWork>& rows)
    {
        if (command.reportDir == juce::File())
            return {};
        if (! madeOrThere (command.reportDir))
            return "the report folder " + quotedPath (command.reportDir) + " cannot be made";
        juce::String text;
        // One object to a line, which is how collectReports reads them back.
        for (const auto& work : rows)
            text << juce::JSON::toString (reportLine (work, shard), true) << "\n";
        const auto target = command.reportDir.getChildFile ("task-" + juce::String (shard.index) + "-of-" + juce::String (shard.count) + ".jsonl");
        // Written beside the target and then moved over it, so a failed write leaves an earlier
        // report of this task as it was.
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        if (! temporary.getFile().replaceWithText (text) || ! temporary.overwriteTargetFileWithTemporary())
            return quotedPath (target) + " could not be written";
        return {};
    }

    // Renders one unit (a single row, or an album's rows with one gain) and
    // records each output's sidecar once its audio is in place.
    void renderUnit (std::vector<RowWork*>& unit, const std::atomic<bool>& stop)
    {
        std::vector<Track> tracks;
        for (const auto* work : unit)
            tracks.push_back (work->track);
        // The first row's command serves the whole unit, which holds because renderCatalog turns
        // away albums whose rows differ in their settings.
        auto job = makeRenderJob (unit.front()->command, std::move (tracks), &stop);
        // runConcurrently already keeps several units going at once, so one job does not spread
        // over more threads.
        job.threads = 1;

        const auto started = std::chrono::steady_clock::now();
        JobReport report;
        const auto error = job.run (report);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        const auto json = report.trackJson();
        for (size_t t = 0; t < unit.size(); ++t)
        {
            auto& work = *unit[t];
            // The job is timed as a whole: an album of 4 rows that took 12 s gives each row 3 s.
            work.seconds = seconds / static_cast<double> (unit.size());
            if (error.isNotEmpty())
            {
                work.fail (error);
                // A sidecar marks the output as ours only while there is one.
                if (! work.track.output.existsAsFile())
                    Sidecar::fileFor (work.track.output).deleteFile();
                continue;
            }
            work.status = "rendered";
            // The report's tracks are matched to rows by position, so the tracks must be handed
            // over in the unit's order.
            work.trackJson = json[static_cast<int> (t)];
            Sidecar sidecar;
            sidecar.version = rendererVersion();
            // This is the input as it was before the render. If the file changed meanwhile, the
            // sidecar does not vouch for the new contents.
            sidecar.input = work.input.value_or (FileIdentity {});
            sidecar.settings = work.settings;
            // Taken only now, since the output has its final contents once the job has succeeded.
            // This sidecar replaces the provisional one.
            sidecar.output = FileIdentity::of (work.track.output).value_or (FileIdentity {});
            sidecar.pending = false;
            sidecar.track = work.trackJson;
            // A row whose audio is in place still fails here, because without its sidecar a later
            // run could not tell that the output is done.
            if (const auto written = sidecar.write (work.track.output); written.isNotEmpty())
                work.fail (written);
        }
    }

    // Prints, for example, "row 3: a.wav -> b.wav: rendered in 2.50 s". The time is left out for
    // other statuses, and an error follows if there is one.
    void printRow (const RowWork& work, std::ostream& out)
    {
        out << "row " << work.row->number << ": " << work.row->input << " -> " << work.row->output << ": " << work.status;
        if (work.status == "rendered")
            out << " in " << juce::String (work.seconds, 2) << " s";
        if (work.error.isNotEmpty())
            out << ": " << work.error;
        out << "\n";
    }
}

// The first source that is present decides, even if its values turn out to be bad: --shard, then
// Slurm, then Kubernetes. The environment comes in as a function that returns null for an unset
// variable.
ShardChoice chooseShard (const RenderCommand& command, const std::function<const char* (const char*)>& environment)
{
    ShardChoice choice;
    if (command.shard)
    {
        choice.index = command.shard->first;
        choice.count = command.shard->second;
        return choice;
    }
    if (environment ("SLURM_ARRAY_TASK_ID") != nullptr)
    {
        const auto id = wholeNumber (environment ("SLURM_ARRAY_TASK_ID"));
        const auto low = wholeNumber (environment ("SLURM_ARRAY_TASK_MIN"));
        const auto step = wholeNumber (environment ("SLURM_ARRAY_TASK_STEP"));
        const auto count = wholeNumber (environment ("SLURM_ARRAY_TASK_COUNT"));
        // The order of the tests matters: the step is known to be at least 1 before anything is
        // divided by it. With MIN 1, STEP 2 and COUNT 4, ID 7 gives (7 - 1) / 2 = 3, the last
        // index; ID 6 falls between steps and is refused.
        if (! id || ! low || ! step || ! count || *step < 1 || *count < 1 || *id < *low || (*id - *low) % *step != 0
            || (*id - *low) / *step >= *count)
            choice.error = "the Slurm array variables (SLURM_ARRAY_TASK_ID, _MIN, _STEP, _COUNT) do not give one task of the array";
        else
        {
            choice.index = (*id - *low) / *step;
            choice.count = *count;
        }
        return choice;
    }
    if (environment ("JOB_COMPLETION_INDEX") != nullptr)
    {
        const auto index = wholeNumber (environment ("JOB_COMPLETION_INDEX"));
        // The completion index alone does not say how many tasks share the work, so the count has
        // to come from the command line. With a count of 4, indexes 0 to 3 are accepted.
        if (! command.shardCount)
            choice.error = "JOB_COMPLETION_INDEX is set: give the Job's completions as --shard-count N";
        else if (! index || *index >= *command.shardCount)
            choice.error = "JOB_COMPLETION_INDEX is not a number from 0 to " + juce::String (*command.shardCount - 1);
        else
        {
            choice.index = *index;
            choice.count = *command.shardCount;
        }
    }
    return choice;
}

// Returns 2 when the command or the manifest as a whole is unusable, 1 when a row failed or the
// report could not be written, and 0 otherwise. The shard's count must be at least 1, as unit
// numbers are divided by it.
int renderCatalog (const RenderCommand& command, const ShardChoice& shard, const std::atomic<bool>& stop, std::ostream& out)
{
    const auto usageError = [] (const juce::String& message) {
        std::cerr << "nimbra-render: error: " << message << std::endl;
        return 2;
    };
    if (command.album)
        return usageError ("--album: a catalog names its albums in the manifest's album column");
    auto manifest = readManifest (command.manifest);
    if (manifest.error.isNotEmpty())
        return usageError (manifest.error);
    // Must come before the units are shared out, while all rows are at hand.
    failRepeatedOutputs (manifest);

    // This task's units, numbered in manifest order.
    const auto units = manifest.units();
    // Units are dealt out in turn: of 7 units, task 1 of 3 gets units 1 and 4. An album is one
    // unit, so its rows never end up in different tasks.
    std::vector<std::vector<size_t>> mine;
    for (size_t u = 0; u < units.size(); ++u)
        if (static_cast<int> (u % static_cast<size_t> (shard.count)) == shard.index)
            mine.push_back (units[u]);

    std::vector<RowWork> rows;
    for (const auto& unit : mine)
        for (const auto r : unit)
        {
            rows.emplace_back();
            rows.back().row = &manifest.rows[r];
        }
    // An album's rows may lie apart in the manifest; sorting puts the output and the report back
    // into row order.
    std::sort (rows.begin(), rows.end(), [] (const RowWork& a, const RowWork& b) { return a.row->number < b.row->number; });
    // Built only after the sort, because these pointers and those in toRender point into rows.
    // From here on rows must not grow or be reordered.
    std::map<int, RowWork*> byNumber;
    for (auto& work : rows)
        byNumber[work.row->number] = &work;

    std::vector<std::vector<RowWork*>> toRender;
    for (const auto& unit : mine)
    {
        std::vector<RowWork*> works;
        for (const auto r : unit)
            works.push_back (byNumber[manifest.rows[r].number]);
        // Every row is prepared, even after one has failed, so each bad row reports its own
        // reason.
        for (auto* work : works)
            prepareRow (manifest, command, *work);

        // An album renders whole or not at all: its rows share one gain.
        const auto failed = std::find_if (works.begin(), works.end(), [] (const RowWork* w) { return w->status == "failed"; });
        // The settings are compared as lists of text, so the same options in another order count
        // as different.
        if (works.size() > 1)
        {
            juce::String why;
            if (failed != works.end())
                why = "album \"" + works.front()->row->album + "\": row " + juce::String ((*failed)->row->number) + " failed";
            else if (std::any_of (works.begin(), works.end(), [&] (const RowWork* w) { return w->settings != works.front()->settings; }))
                why = "album \"" + works.front()->row->album + "\": its rows give different settings, and an album renders with one";
            if (why.isNotEmpty())
            {
                // The row that caused the failure keeps its own message.
                for (auto* work : works)
                    if (work->status != "failed")
                        work->fail (why);
                continue;
            }
        }
        else if (failed != works.end())
            continue;

        // What a task killed outright left behind goes, whether or not the output is rendered again.
        bool allUpToDate = true;
        for (auto* work : works)
        {
            removeStaleTemporaries (work->track.output);
            // upToDate stands first so that it runs for every row: it records the input's identity
            // and may fail the row. With the operands swapped, it would no longer be called after
            // the first row that needs rendering. One such row has the whole album rendered again.
            allUpToDate = upToDate (command, *work) && allUpToDate;
        }
        if (std::any_of (works.begin(), works.end(), [] (const RowWork* w) { return w->status == "failed"; }))
        {
            for (auto* work : works)
                if (work->status != "failed")
                    work->fail ("album \"" + work->row->album + "\": another of its outputs cannot be replaced");
            continue;
        }
        if (allUpToDate)
        {
            for (auto* work : works)
                work->status = "skipped";
            continue;
        }

        // The output becomes ours before its render starts.
        juce::String unwritable;
        // If the task is killed during the render, this sidecar is what tells the next run that
        // the output may be replaced. It names no input, output or track yet; renderUnit writes
        // the full one.
        for (auto* work : works)
        {
            Sidecar pending;
            pending.version = rendererVersion();
            pending.settings = work->settings;
            if (const auto error = pending.write (work->track.output); error.isNotEmpty() && unwritable.isEmpty())
                unwritable = error;
        }
        if (unwritable.isNotEmpty())
        {
            for (auto* work : works)
                work->fail (unwritable);
            continue;
        }
        toRender.push_back (works);
    }

    // Keeps the lines of one unit together when several finish at once. The rows themselves need
    // no lock, as each unit's thread works on its own.
    std::mutex printing;
    runConcurrently (toRender.size(), command.jobs, [&] (size_t u) {
        renderUnit (toRender[u], stop);
        if (! command.quiet && ! command.json && ! stop)
        {
            const std::lock_guard<std::mutex> lock (printing);
            for (const auto* work : toRender[u])
                printRow (*work, out);
            out << std::flush;
        }
    });
    // A stopped run ends without a summary or a report. Sidecars already completed remain for the
    // next run to go by.
    if (stop)
        return 0;

    // Each row has its status by now. Rendered rows were printed as they finished, so only failed
    // and skipped ones are printed here.
    int rendered = 0, skipped = 0, failed = 0;
    for (const auto& work : rows)
    {
        (work.status == "rendered" ? rendered : work.status == "skipped" ? skipped : failed) += 1;
        if (work.status == "failed")
            std::cerr << "nimbra-render: error: row " << work.row->number << ": " << work.error << std::endl;
        else if (work.status == "skipped" && ! command.quiet && ! command.json)
            printRow (work, out);
    }
    // Other messages go to standard error, and row lines are held back under --json, so the stream
    // holds this one document.
    if (command.json)
    {
        juce::Array<juce::var> lines;
        for (const auto& work : rows)
            lines.add (reportLine (work, shard));
        auto* document = new juce::DynamicObject();
        document->setProperty ("renderer", "nimbra-render");
        document->setProperty ("version", rendererVersion());
        document->setProperty ("tracks", lines);
        out << juce::JSON::toString (juce::var (document), false, 4) << std::endl;
    }
    // Comes last, when all statuses are final. Failing to write it makes the exit status 1 even if
    // every row succeeded.
    if (const auto error = writeReport (command, shard, rows); error.isNotEmpty())
    {
        std::cerr << "nimbra-render: error: " << error << std::endl;
        return 1;
    }
    // A quiet run still gets this line when something failed.
    if (! command.quiet || failed > 0)
        std::cerr << "nimbra-render: task " << shard.index << " of " << shard.count << ": " << rendered << " rendered, " << skipped
                  << " skipped, " << failed << " failed" << std::endl;
    return failed > 0 ? 1 : 0;
}
