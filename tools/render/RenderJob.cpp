/*
 * Turns a set of input tracks into mastered output files and fills a report with what was measured
 * on the way. RenderJob::run opens and checks everything, measures the inputs, searches for a
 * ceiling and gain that hold, commits the files and then reports. The render step repeats whole
 * passes over all tracks, and a Pass carries what one of them produced, so that the best can be
 * kept and the others dropped with their files. Tracks run concurrently, each writing only to its
 * own index in vectors sized beforehand. Errors travel back as strings, where an empty one means
 * success.
 */
#include "RenderJob.h"

#include "ConcurrentCodecChecks.h"
#include "Concurrently.h"
#include "InputFile.h"
#include "LoudnessTarget.h"
#include "QuotedPath.h"
#include "state/Parameters.h"

#include <mutex>

namespace
{
    // The render loop stops lowering the ceiling once the next one would fall below this; -24 dB
    // itself is still tried.
    constexpr float kLowestCeilingDb = -24.0f;

    // The first error any of several threads reports.
    class FirstError
    {
    public:
        // Called from the worker threads. Later errors are dropped, so the message shown is the
        // one that came first in time, not the one of the lowest track.
        void set (const juce::String& error)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (first.isEmpty())
                first = error;
        }
        // Takes no lock, so it may be called only once the threads that call set() are done, which
        // here means after runConcurrently has returned.
        juce::String get() const { return first; }

    private:
        std::mutex mutex;
        juce::String first;
    };

    // Takes the frames that hold a sample that is not a number out of the
    // block, counting those samples, and returns how many frames are left: the
    // finite samples are measured as one stream, with no step put in their place.
    int dropNonFinite (juce::AudioBuffer<float>& buffer, int numSamples, juce::int64 position, NonFiniteSamples& found)
    {
        // The write index. It never runs ahead of s, so frames can be moved down inside the same
        // buffer: with frame 1 of 0 to 3 bad, frame 2 moves to 1, frame 3 to 2, and 3 is returned.
        int kept = 0;
        for (int s = 0; s < numSamples; ++s)
        {
            bool finite = true;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                if (! std::isfinite (buffer.getSample (c, s)))
                {
                    // Counts samples, not frames: a stereo frame with both channels bad adds two.
                    // The position is set on the first find only, and counts from the start of the
                    // file, not of the block.
                    if (found.count++ == 0)
                        found.firstPosition = position + s;
                    // The channel loop goes on after a bad sample, so that the frame's other
                    // channels are counted too.
                    finite = false;
                }
            if (! finite)
                continue;
            if (kept != s)
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, kept, buffer.getSample (c, s));
            ++kept;
        }
        return kept;
    }

    // The input's tags without those that describe its loudness (ReplayGain,
    // R128 gains, the broadcast chunk's loudness): they would be wrong for
    // the render, and a player applying them would undo the mastering.
    AudioMetadata withoutLoudnessTags (AudioMetadata metadata, juce::StringArray& leftOut)
    {
        auto& comments = metadata.comments;
        for (auto i = comments.begin(); i != comments.end();)
        {
            const juce::String name (i->first);
            if (name.startsWith ("REPLAYGAIN_") || name.startsWith ("R128_"))
            {
                leftOut.addIfNotAlreadyThere (name);
                // erase returns the entry after the removed one, so the iterator is advanced only
                // in the other branch; doing both would skip a tag.
                i = comments.erase (i);
            }
            else
                ++i;
        }
        if (auto& bext = metadata.broadcastInfo)
        {
            // 0x7fff marks a loudness field as not given.
            constexpr int16_t notGiven = 0x7fff;
            // A field of zero is taken as not filled in: it is neither changed nor reported.
            for (auto* field : { &bext->loudness_value, &bext->loudness_range, &bext->max_true_peak_level,
                                 &bext->max_momentary_loudness, &bext->max_shortterm_loudness })
                if (*field != 0 && *field != notGiven)
                {
                    // The five fields share one entry in the list, however many of them were set.
                    leftOut.addIfNotAlreadyThere ("the bext loudness figures");
                    *field = notGiven;
                }
        }
        return metadata;
    }

    // The input's loudness and peaks into analyser, from its finite samples.
    juce::String measureInput (juce::AudioFormatReader& reader, LoudnessAnalyser& analyser, NonFiniteSamples& nonFinite,
                               const std::atomic<bool>* stop)
    {
        const int channels = static_cast<int> (reader.numChannels);
        constexpr int chunk = 8192;
        juce::AudioBuffer<float> buffer (channels, chunk);
        for (juce::int64 position = 0; position < reader.lengthInSamples; position += chunk)
        {
            // The last chunk is cut to what is left: 20000 samples are read as 8192, 8192 and
            // 3616.
            const int n = static_cast<int> (std::min<juce::int64> (chunk, reader.lengthInSamples - position));
            if (stop != nullptr && stop->load())
                return "interrupted";
            if (! reader.read (&buffer, 0, n, position, true, channels > 1))
                return "the input could not be read past sample " + juce::String (position);
            // dropNonFinite packs the buffer in place before add reads it, and its return value
            // limits add to the finite frames. Position is passed along so that the first bad
            // sample is reported by its place in the file.
            analyser.add (buffer, dropNonFinite (buffer, n, position, nonFinite));
        }
        return {};
    }

    juce::String nonFiniteWarning (const juce::String& name, const NonFiniteSamples& found, double sampleRate)
    {
        // The time comes from the sample position, counted from zero: sample 24000 at 48 kHz reads
        // as 0.500 s.
        return name + " holds " + juce::String (found.count) + (found.count == 1 ? " sample" : " samples")
               + " that are not numbers (NaN or infinite), the first at sample " + juce::String (found.firstPosition) + " ("
               + juce::String (static_cast<double> (found.firstPosition) / sampleRate, 3)
               + " s); they are left out of the measures and play as silence";
    }

    // One render of every track at one setting: what each measured, and the
    // files and codec checks of a final render.
    struct Pass
    {
        // One slot per track in each of these vectors. The constructor gives them their full size,
        // so threads can fill their own slots without a lock; nothing may resize them while a pass
        // runs.
        std::vector<std::unique_ptr<LoudnessAnalyser>> analysers;
        std::vector<OfflineRenderer::Result> results;
        // The pointers stay null in a pass that only measures.
        std::vector<std::unique_ptr<OutputFile>> files;
        // Filled by renderAll in a codec-checked pass, or by codecCheckKept for the kept render;
        // otherwise each track's list stays empty.
        std::vector<std::vector<CodecResult>> codecResults;
        juce::String error;

        explicit Pass (size_t tracks) : analysers (tracks), results (tracks), files (tracks), codecResults (tracks) {}

        // A single track gives its own figures; several are combined as one programme, which is
        // what an album's loudness target is held against. Every analyser must exist by now, since
        // the pointers are used unchecked.
        LoudnessFigures figures() const
        {
            std::vector<const LoudnessAnalyser*> parts;
            for (const auto& analyser : analysers)
                parts.push_back (analyser.get());
            return parts.size() == 1 ? parts.front()->figures() : LoudnessAnalyser::combined (parts);
        }

        double loudestDecodedPeak() const
        {
            // Starts at minus infinity, which is also the result when no codec has run.
            double peak = -HUGE_VAL;
            for (const auto& track : codecResults)
                for (const auto& result : track)
                    peak = std::max (peak, result.truePeakDbtp);
            return peak;
        }
    };

    // The largest of the tracks' peaks in the ceiling's terms (true or sample peak).
    double loudestOwnPeak (const Pass& pass, bool truePeak)
    {
        // Looks at each track's own figures instead of the combined ones, because the ceiling has
        // to hold for every file.
        double peak = -HUGE_VAL;
        for (const auto& analyser : pass.analysers)
        {
            const auto figures = analyser->figures();
            peak = std::max (peak, truePeak ? figures.truePeakDbtp : figures.samplePeakDbfs);
        }
        return peak;
    }

    // How far the ceiling must come down to take away an excess, in the parameter's steps.
    float stepsFor (double excessDb)
    {
        // Rounds up to whole steps, so an excess of 2.3 steps lowers the ceiling by 3. The small
        // allowance keeps an excess of exactly 2 steps, which floating point may turn into a hair
        // more, from costing a third.
        const double steps = std::ceil (excessDb / Parameters::kStep - 1.0e-6);
        // At least one step, even for a tiny excess, so that a repeated render never runs at the
        // same ceiling again.
        return Parameters::kStep * static_cast<float> (std::max (1.0, steps));
    }

    SampleFormat outputFormat (const RenderJob& job, size_t track)
    {
        return job.format.value_or (defaultSampleFormatFor (job.tracks[track].output));
    }

    // Opens the inputs, and tries the outputs and codecs before any long work,
    // so that a bad one fails at once.
    juce::String openAndCheck (const RenderJob& job, std::vector<InputFile>& inputs)
    {
        // All inputs are opened before any output is tried, because the output checks need each
        // reader's sample rate and channel count.
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i] = openInputFile (job.tracks[i].input); inputs[i].error.isNotEmpty())
                return inputs[i].error;

        // With measureOnly nothing is written or encoded, so outputs and codecs are not tried at
        // all.
        for (size_t i = 0; i < inputs.size() && ! job.measureOnly; ++i)
        {
            juce::String error;
            const auto& reader = *inputs[i].reader;
            // The file object is a temporary that is gone at the end of the condition. It only
            // shows that this path, rate, channel count and format are accepted; renderAll creates
            // the one that is written.
            if (OutputFile::create (job.tracks[i].output, reader.sampleRate, static_cast<int> (reader.numChannels), outputFormat (job, i), error) == nullptr)
                return error;
            for (const auto& codec : job.codecs)
                if (CodecCheck::create (codec, static_cast<int> (reader.numChannels), reader.sampleRate, error) == nullptr)
                    return error;
        }
        return {};
    }

    // Each input's format and loudness into the report; an album's "before" is
    // its inputs measured as one programme.
    juce::String measureInputs (const RenderJob& job, std::vector<InputFile>& inputs, JobReport& report)
    {
        const size_t count = inputs.size();
        // Sized before the threads start: each keeps a reference to its own element, and a later
        // resize could move them.
        report.tracks.resize (count);
        FirstError failure;
        // Only the analysers of this Pass are used, so that figures() can combine the inputs just
        // as it combines a render's outputs.
        Pass input (count);
        runConcurrently (count, job.threads, [&] (size_t i) {
            auto& reader = *inputs[i].reader;
            auto& track = report.tracks[i];
            track.input = job.tracks[i].input;
            track.output = job.tracks[i].output;
            track.sampleRate = reader.sampleRate;
            track.channels = static_cast<int> (reader.numChannels);
            track.lengthInSamples = reader.lengthInSamples;
            if (inputs[i].warning.isNotEmpty())
                track.warnings.add (inputs[i].warning);
            juce::StringArray loudnessTags;
            // Done once, before any pass: renderAll hands this same metadata to the output files.
            // The note about it is added only when files are written and metadata is kept, since
            // otherwise nothing is carried over.
            inputs[i].metadata = withoutLoudnessTags (std::move (inputs[i].metadata), loudnessTags);
            if (! loudnessTags.isEmpty() && job.keepMetadata && ! job.measureOnly)
                track.notes.add ("the input's loudness tags (" + loudnessTags.joinIntoString (", ")
                                 + ") describe the input, not the render, and are left out");
            track.targetLufs = job.targetLufs;
            track.targetName = job.targetName;
            input.analysers[i] = std::make_unique<LoudnessAnalyser> (track.channels, reader.sampleRate);
            // A failed read does not leave the lambda: the figures then cover the part that was
            // read, and the caller gives up on the returned error.
            if (const auto error = measureInput (reader, *input.analysers[i], track.nonFinite, job.stop); error.isNotEmpty())
                failure.set (job.tracks[i].input.getFileName() + ": " + error);
            track.before = input.analysers[i]->figures();
            if (track.nonFinite.count > 0)
                track.warnings.add (nonFiniteWarning (quotedPath (job.tracks[i].input), track.nonFinite, reader.sampleRate));
        });
        // Set for a single track too, where it equals that track's own figures.
        report.albumBefore = input.figures();
        return failure.get();
    }

    // The job's codecs, each on a thread of its own, for one track; none without codecs.
    std::unique_ptr<ConcurrentCodecChecks> codecChecksFor (const RenderJob& job, int channels, double sampleRate, juce::String& error)
    {
        // Null has two meanings, told apart by error: empty when the job has no codecs, filled
        // when one could not be created. An error the caller already had also gives null, so
        // renderAll can test once for both the file and the codecs.
        std::vector<std::unique_ptr<CodecCheck>> codecs;
        for (const auto& codec : job.codecs)
            if (auto check = CodecCheck::create (codec, channels, sampleRate, error))
                codecs.push_back (std::move (check));
        if (error.isNotEmpty() || codecs.empty())
            return nullptr;
        return std::make_unique<ConcurrentCodecChecks> (std::move (codecs), channels);
    }

    // What a pass does besides measuring: write the files, and run the codecs on them as they go.
    enum class PassKind { measured, written, codecChecked };

    // Renders every track with the same trial setup. Errors of single tracks are gathered into
    // pass.error, which the caller must check before using the results, as a failed track's slots
    // may be incomplete.
    Pass renderAll (const RenderJob& job, std::vector<InputFile>& inputs, const PluginSetup& trial, const juce::String& passName, PassKind kind)
    {
        const bool final = kind != PassKind::measured;
        const size_t count = inputs.size();
        Pass pass (count);
        FirstError passFailure;
        runConcurrently (count, job.threads, [&] (size_t i) {
            auto& reader = *inputs[i].reader;
            const int channels = static_cast<int> (reader.numChannels);
            pass.analysers[i] = std::make_unique<LoudnessAnalyser> (channels, reader.sampleRate);
            std::unique_ptr<ConcurrentCodecChecks> checks;
            juce::String error;
            if (final)
            {
                // Null metadata tells the file to carry none. The pointer refers to the caller's
                // inputs, which outlive the pass.
                pass.files[i] = OutputFile::create (job.tracks[i].output, reader.sampleRate, channels, outputFormat (job, i), error,
                                                    job.keepMetadata ? &inputs[i].metadata : nullptr);
                if (kind == PassKind::codecChecked)
                    checks = codecChecksFor (job, channels, reader.sampleRate, error);
                if (error.isNotEmpty())
                {
                    passFailure.set (error);
                    // Ends this track only; the others go on, and the pass as a whole still fails.
                    return;
                }
            }

            bool written = true;
            pass.results[i] = OfflineRenderer (trial, job.blockSize).render (
                reader,
                [&] (juce::AudioBuffer<float>& block, int n) {
                    // The file's own samples are what is measured and checked.
                    if (final)
                        written = pass.files[i]->write (block, n) && written;
                    pass.analysers[i]->add (block, n);
                    if (checks != nullptr)
                        checks->add (block, n);
                },
                [&] (double fraction) { if (job.progress) job.progress (i, passName, fraction); },
                job.stop);

            // A render that stopped early is reported as such, ahead of any write failure, which
            // would only be a lesser part of the story.
            if (pass.results[i].error.isNotEmpty())
                passFailure.set (job.tracks[i].input.getFileName() + ": " + pass.results[i].error);
            else if (! written)
                passFailure.set (quotedPath (job.tracks[i].output) + " could not be written completely (disk full?)");
            if (checks != nullptr)
            {
                // Called even after a render error, to bring the codec threads to an end; this
                // track's earlier error is already recorded and stays the one reported.
                auto outcome = checks->finish();
                if (outcome.error.isNotEmpty())
                {
                    passFailure.set (job.tracks[i].input.getFileName() + ": the codec check failed: " + outcome.error);
                    return;
                }
                pass.codecResults[i] = std::move (outcome.results);
            }
        });
        pass.error = passFailure.get();
        return pass;
    }

    // Without codec-safe rendering the codecs hear only the render that is
    // kept: its files, finished, are read back into them.
    juce::String codecCheckKept (const RenderJob& job, Pass& pass)
    {
        FirstError failure;
        runConcurrently (pass.files.size(), job.threads, [&] (size_t i) {
            const auto name = job.tracks[i].input.getFileName();
            // The file has to be complete before it can be read back. It is not yet at its
            // target's place: commit does that later, and calls finish() on the same files again.
            if (const auto error = pass.files[i]->finish(); error.isNotEmpty())
                return failure.set (error);
            const auto written = openInputFile (pass.files[i]->finishedFile());
            if (written.error.isNotEmpty())
                return failure.set (name + ": the render could not be read back for the codec check: " + written.error);
            auto& reader = *written.reader;
            juce::String error;
            auto checks = codecChecksFor (job, static_cast<int> (reader.numChannels), reader.sampleRate, error);
            // The caller comes here only when the job has codecs, so null means that one could not
            // be created, not that none was asked for.
            if (checks == nullptr)
                return failure.set (error);

            constexpr int kBlock = 16384;
            juce::AudioBuffer<float> block (static_cast<int> (reader.numChannels), kBlock);
            const auto length = reader.lengthInSamples;
            for (juce::int64 at = 0; at < length; at += kBlock)
            {
                if (job.stop != nullptr && job.stop->load())
                    return failure.set ("interrupted");
                const auto n = static_cast<int> (std::min<juce::int64> (kBlock, length - at));
                if (! reader.read (&block, 0, n, at, true, true))
                    return failure.set (name + ": the render could not be read back for the codec check");
                checks->add (block, n);
                if (job.progress)
                    job.progress (i, "codec check", static_cast<double> (at + n) / static_cast<double> (length));
            }
            auto outcome = checks->finish();
            if (outcome.error.isNotEmpty())
                return failure.set (name + ": the codec check failed: " + outcome.error);
            // Stored where a codec-checked pass would have put them, so reportRender need not know
            // which way the codecs were run.
            pass.codecResults[i] = std::move (outcome.results);
        });
        return failure.get();
    }

    // The input gain that brings the programme to the loudness target at one
    // setting, searched from the last gain found (or the given one).
    struct GainSearch
    {
        LoudnessSearchResult found;
        // A pass that failed, as opposed to a target that cannot be reached, which is told by
        // found. It is to be looked at first, since found means nothing after a failed render.
        juce::String renderError;
    };

    GainSearch searchGain (const RenderJob& job, std::vector<InputFile>& inputs, const PluginSetup& trial, std::optional<float> lastFound)
    {
        LoudnessSearch search;
        // Only to be called when the job has a loudness target; the optional is read unchecked.
        search.targetLufs = *job.targetLufs;
        // A gain found at the previous ceiling is the best starting point, since the ceiling moves
        // by small steps. Failing that, the setup's own gain is used, and then the search's
        // default.
        if (lastFound)
            search.startGainDb = *lastFound;
        else if (const auto given = job.setup.values.find (Parameters::gainID); given != job.setup.values.end())
            search.startGainDb = given->second;
        int passNumber = 0;
        GainSearch result;
        result.found = findGainForLoudness (search, [&] (float gainDb) {
            // A copy, so that the trial keeps its ceiling while only the gain changes from one
            // pass to the next.
            auto withGain = trial;
            withGain.values[Parameters::gainID] = gainDb;
            const auto pass = renderAll (job, inputs, withGain, "loudness pass " + juce::String (++passNumber), PassKind::measured);
            result.renderError = pass.error;
            // NaN tells the search that this gain gave no measure; the reason is kept in
            // renderError. Several tracks count as one programme here, so one gain serves the
            // whole album.
            return result.renderError.isEmpty() ? pass.figures().integratedLufs : std::nan ("");
        });
        return result;
    }

    // The render that is kept, at the ceiling it was made with and the one asked for.
    struct KeptRender
    {
        // Empty until the first render is done; afterwards it owns the files that commit will put
        // in place.
        std::optional<Pass> pass;
        float requestedCeiling = 0.0f;
        // Copied into the report of every track, as the renders are made for all tracks together.
        juce::StringArray notes;
    };

    // What stays over when codec-safe rendering falls short: the codec and
    // track that come highest, by how much, and a loudness that leaves room.
    void adviseOnShortfall (const RenderJob& job, const Pass& pass, float requestedCeiling, CodecSafety& safety)
    {
        size_t worstTrack = 0;
        const CodecResult* worst = nullptr;
        for (size_t t = 0; t < pass.codecResults.size(); ++t)
            for (const auto& result : pass.codecResults[t])
                if (worst == nullptr || result.truePeakDbtp > worst->truePeakDbtp)
                {
                    worst = &result;
                    worstTrack = t;
                }
        // Without any codec result there is nothing to compare, and the shortfall text stays as it
        // was.
        if (worst == nullptr)
            return;
        const double excess = roundedToHundredths (worst->truePeakDbtp) - requestedCeiling;
        // Continues the sentence that the caller has already put into shortfall, hence the leading
        // semicolon.
        safety.shortfall << "; " << worst->codec.name.toUpperCase() << " " << worst->codec.bitRateKbps << " kb/s of "
                         << job.tracks[worstTrack].input.getFileName() << " stays " << juce::String (excess, 2) << " dB over";
        // Less loudness leaves the limiter less to do, and the codecs' overshoot shrinks with it.
        const double loudness = job.targetLufs.value_or (pass.figures().integratedLufs);
        // A silent programme may have no finite loudness, and then no suggestion is made.
        if (std::isfinite (loudness))
        {
            // Takes off the excess and 1 dB of margin, then rounds down to half a LUFS: -9 LUFS
            // with 0.3 dB over gives -10.3, and so -10.5.
            safety.suggestedLufs = std::floor ((loudness - excess - 1.0) * 2.0) / 2.0;
            safety.shortfall << "; a loudness of about " << juce::String (*safety.suggestedLufs, 1) << " LUFS (--target-lufs "
                             << juce::String (*safety.suggestedLufs, 1) << ") should leave them room";
        }
    }

    // Renders at the settings (with the loudness target's gain when one is
    // set), and checks the render's own peak against the ceiling: a render
    // that reads over it is made again with the ceiling lowered by the excess.
    // Codec-safe rendering lowers the ceiling by what the codecs' decoded true
    // peaks exceed and keeps the render whose decoded true peaks came lowest:
    // they do not fall monotonically with the ceiling.
    juce::String renderWithinTheCeiling (const RenderJob& job, std::vector<InputFile>& inputs, const RenderSettings& settings,
                                         KeptRender& kept, CodecSafety& safety, RenderCounts& counts)
    {
        const float requestedCeiling = settings.ceilingDb;
        const auto unit = settings.ceilingUnit();
        // An upper bound that covers both kinds of repeat. The two counters below end the loop
        // sooner, each by its own limit, so remakes for the render's own peak do not use up the
        // codec-safe ones.
        const int attempts = (job.codecSafe ? RenderJob::kMaxCodecSafeRenders : 1) + RenderJob::kMaxVerifyRenders;
        int verifyRenders = 0, codecRenders = 0;
        double bestPeak = HUGE_VAL, keptOwnPeak = HUGE_VAL;
        // remade marks that the next pass repeats one whose own peak was over, so that it is
        // counted in madeAgain once it succeeds.
        bool keptHoldsItsCeiling = false, remade = false;
        float ceiling = requestedCeiling, ceilingUsed = requestedCeiling;
        std::optional<float> foundGain;
        safety.asked = job.codecSafe;

        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            if (ceiling < kLowestCeilingDb)
                break;
            // Starts from the job's setup each time, so only the ceiling, the gain and the best
            // render carry over between attempts.
            auto trial = job.setup;
            trial.values[Parameters::ceilingID] = ceiling;

            if (job.targetLufs)
            {
                // Searched anew at each ceiling, because a lower one makes the limiter take more
                // away and the old gain would miss the target.
                const auto search = searchGain (job, inputs, trial, foundGain);
                if (search.renderError.isNotEmpty())
                    return search.renderError;
                if (! search.found.reached)
                {
                    const auto what = inputs.size() > 1 ? juce::String ("the album") : job.tracks.front().input.getFileName();
                    // On the first attempt there is no earlier render to fall back on, so the
                    // unreachable target is an error.
                    if (attempt == 0)
                        return what + ": " + search.found.error;
                    // A lower ceiling cannot reach the loudness: the best render so far stands.
                    safety.shortfall = "the loudness target cannot be met under a ceiling of " + ceilingText (ceiling, unit)
                                       + ", so the codecs' true peaks could not be brought lower";
                    break;
                }
                counts.gainSearch += search.found.renders;
                foundGain = search.found.gainDb;
                trial.values[Parameters::gainID] = search.found.gainDb;
                if (job.log)
                    job.log ("gain " + juce::String (search.found.gainDb, 2) + " dB meets the loudness target at a ceiling of "
                             + ceilingText (ceiling, unit) + " (" + juce::String (search.found.renders) + " renders)");
            }

            const auto kind = job.codecSafe ? PassKind::codecChecked : PassKind::written;
            auto pass = renderAll (job, inputs, trial, attempt == 0 ? juce::String ("render") : "render at ceiling " + juce::String (ceiling, 1), kind);
            if (pass.error.isNotEmpty())
                return pass.error;
            ++counts.limited;
            if (kind == PassKind::codecChecked)
                ++counts.codecChecked;
            if (remade)
                ++counts.madeAgain;
            remade = false;
            // Read back from the render, as the processor snaps values to its steps. The next
            // ceiling is worked out from this one. All tracks share the trial, so the first one
            // speaks for all.
            const float thisCeiling = pass.results.front().settings.ceilingDb;
            safety.renders = attempt + 1;
            const double ownPeak = loudestOwnPeak (pass, settings.truePeak);
            // Both peaks are compared with the ceiling asked for, not with the lowered one this
            // pass ran at: lowering is only a means to get there.
            const double ownExcess = ownPeak - requestedCeiling;
            const bool holds = ! readsOver (ownPeak, requestedCeiling);
            const double codecPeak = pass.loudestDecodedPeak();
            if (job.log)
                job.log ("rendered at a ceiling of " + ceilingText (thisCeiling, unit) + ": peak " + decibels (ownPeak, unit)
                         + (pass.codecResults.front().empty() ? juce::String() : ", codecs' highest true peak " + decibels (codecPeak, "dBTP")));

            // A render that holds its own ceiling beats one that does not; among
            // those that hold, the lowest decoded peak wins, among those that
            // do not, the lowest own peak.
            const bool better = ! kept.pass || (holds && ! keptHoldsItsCeiling)
                                || (holds && keptHoldsItsCeiling && codecPeak < bestPeak)
                                || (! holds && ! keptHoldsItsCeiling && ownPeak < keptOwnPeak);
            if (better)
            {
                // pass is empty after this, so its peaks and ceiling were copied into locals
                // above. The render it replaces is destroyed here, along with its file objects.
                kept.pass = std::move (pass);
                bestPeak = codecPeak;
                keptOwnPeak = ownPeak;
                ceilingUsed = thisCeiling;
                keptHoldsItsCeiling = holds;
            }

            if (! holds)
            {
                // The allowed remakes are spent; the best render so far is kept, and a note below
                // says that it still reads over.
                if (verifyRenders == RenderJob::kMaxVerifyRenders)
                    break;
                ++verifyRenders;
                remade = true;
                // Codec-safe rendering would lower it further still: one render, not two.
                const double codecExcess = job.codecSafe ? codecPeak - requestedCeiling : 0.0;
                // Counted down from the ceiling just used, so the reductions add up: with -1.0
                // asked for, a pass at -1.5 that peaks at -0.7 goes down by 0.3, rounded up to
                // whole steps.
                ceiling = thisCeiling - stepsFor (std::max (ownExcess, codecExcess));
                kept.notes.add ("the render's own peak read " + juce::String (ownExcess, 3) + " dB over the ceiling, so it was made again at "
                                + ceilingText (ceiling, unit));
                // Skips the codec-safe count below, which takes in only renders that hold the
                // ceiling themselves.
                continue;
            }
            ++codecRenders;
            if (! job.codecSafe || ! readsOver (codecPeak, requestedCeiling) || codecRenders == RenderJob::kMaxCodecSafeRenders)
                break;
            ceiling = thisCeiling - stepsFor (codecPeak - requestedCeiling);
        }

        if (! job.codecSafe && ! job.codecs.empty())
        {
            // Runs once, after the ceiling is settled: the results are reported but do not lead to
            // another render.
            if (const auto error = codecCheckKept (job, *kept.pass); error.isNotEmpty())
                return error;
            ++counts.codecChecked;
        }

        kept.requestedCeiling = requestedCeiling;
        if (! keptHoldsItsCeiling)
            kept.notes.add ("after " + juce::String (verifyRenders + 1) + " renders the output's peak still reads over the "
                            + ceilingText (requestedCeiling, unit) + " asked for");
        safety.met = ! readsOver (bestPeak, requestedCeiling);
        if (job.codecSafe)
        {
            safety.requestedCeilingDb = requestedCeiling;
            safety.ceilingUsedDb = ceilingUsed;
            if (! safety.met)
            {
                // A text is already there when the loop ended because the loudness target could
                // not be met; that reason is kept, and the advice is added to either.
                if (safety.shortfall.isEmpty())
                    safety.shortfall = "after " + juce::String (safety.renders) + " ceilings the lowest decoded true peak was "
                                       + decibels (bestPeak, "dBTP") + ", over the " + ceilingText (requestedCeiling, "dBTP") + " asked for";
                adviseOnShortfall (job, *kept.pass, requestedCeiling, safety);
            }
        }
        return {};
    }

    // Every file is complete on disk before any replaces its target, so that
    // an album is written whole or not at all.
    juce::String commit (Pass& pass)
    {
        // A failure in this loop returns before any target has been touched.
        for (auto& file : pass.files)
            if (const auto error = file->finish(); error.isNotEmpty())
                return error;
        for (auto& file : pass.files)
            if (const auto error = file->replaceTarget(); error.isNotEmpty())
                return error;
        return {};
    }

    void reportRender (const KeptRender& kept, const RenderSettings& asked, JobReport& report)
    {
        const auto& pass = *kept.pass;
        for (size_t i = 0; i < report.tracks.size(); ++i)
        {
            auto& track = report.tracks[i];
            const auto& result = pass.results[i];
            track.after = pass.analysers[i]->figures();
            track.latencySamples = result.latencySamples;
            track.maxGainReductionDb = result.maxGainReductionDb;
            // These are the values the render really ran with, so they show the gain found and the
            // lowered ceiling. requestedCeilingDb below keeps the ceiling asked for, and the
            // preset's name comes from the settings resolved at the start.
            track.settings = result.settings;
            track.settings.presetName = asked.presetName;
            track.requestedCeilingDb = kept.requestedCeiling;
            track.codecResults = pass.codecResults[i];
            track.notes.addArray (kept.notes);
            for (const auto& field : pass.files[i]->metadataLeftOut())
                track.warnings.add (juce::String (field) + " of " + quotedPath (track.input) + " is left out of " + quotedPath (track.output)
                                    + ": the output's type cannot hold it, or not all of its values");
        }
        // Only for several tracks, unlike albumBefore, which measureInputs fills in either case.
        if (report.album)
            report.albumAfter = pass.figures();
    }
}

// Needs at least one track, since the render loop reads the first one's results. After an error
// the report may be filled in part, with the inputs' measures but no render's.
juce::String RenderJob::run (JobReport& report) const
{
    if (stop != nullptr && stop->load())
        return "interrupted";
    report.album = tracks.size() > 1;
    // run is const, so the true-peak switch below changes a copy and the job itself can be run
    // again as it was given.
    auto job = *this;
    auto resolved = resolveSettings (job.setup);
    if (resolved.error.isNotEmpty())
        return resolved.error;
    juce::String switchedOn;
    if (! resolved.settings.truePeak && truePeakAskedBy.isNotEmpty())
    {
        // Both places have to change: the setup is what the renders use, while the resolved
        // settings decide which peak is held against the ceiling and which unit the messages show.
        job.setup.values[Parameters::truePeakID] = 1.0f;
        resolved.settings.truePeak = true;
        switchedOn = "true peak switched on: " + truePeakAskedBy + " asks for a true-peak ceiling, and with true peak off the ceiling holds sample peaks only";
    }

    std::vector<InputFile> inputs (tracks.size());
    if (auto error = openAndCheck (job, inputs); error.isNotEmpty())
        return error;
    if (auto error = measureInputs (job, inputs, report); error.isNotEmpty())
        return error;
    if (measureOnly)
        return {};
    KeptRender kept;
    // Added before rendering, so that it stands ahead of any notes about repeated renders.
    if (switchedOn.isNotEmpty())
        kept.notes.add (switchedOn);
    if (auto error = renderWithinTheCeiling (job, inputs, resolved.settings, kept, report.codecSafety, report.renders); error.isNotEmpty())
        return error;
    // Comes before the report, so that a render is described only once its files are in place.
    if (auto error = commit (*kept.pass); error.isNotEmpty())
        return error;
    reportRender (kept, resolved.settings, report);
    return {};
}
