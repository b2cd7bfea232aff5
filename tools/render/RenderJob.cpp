#include "RenderJob.h"

#include "Concurrently.h"
#include "InputFile.h"
#include "LoudnessTarget.h"
#include "QuotedPath.h"
#include "state/Parameters.h"

#include <mutex>

namespace
{
    constexpr float kCodecSafeStepDb = 0.1f;
    constexpr float kLowestCeilingDb = -24.0f;

    // The first error any of several threads reports.
    class FirstError
    {
    public:
        void set (const juce::String& error)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (first.isEmpty())
                first = error;
        }
        juce::String get() const { return first; }

    private:
        std::mutex mutex;
        juce::String first;
    };

    // The input's loudness and peaks, into analyser.
    juce::String measureInput (juce::AudioFormatReader& reader, LoudnessAnalyser& analyser)
    {
        const int channels = static_cast<int> (reader.numChannels);
        constexpr int chunk = 8192;
        juce::AudioBuffer<float> buffer (channels, chunk);
        for (juce::int64 position = 0; position < reader.lengthInSamples; position += chunk)
        {
            const int n = static_cast<int> (std::min<juce::int64> (chunk, reader.lengthInSamples - position));
            if (! reader.read (&buffer, 0, n, position, true, channels > 1))
                return "the input could not be read past sample " + juce::String (position);
            analyser.add (buffer, n);
        }
        return {};
    }

    // One render of every track at one setting: what each measured, and the
    // files and codec checks of a final render.
    struct Pass
    {
        std::vector<std::unique_ptr<LoudnessAnalyser>> analysers;
        std::vector<OfflineRenderer::Result> results;
        std::vector<std::unique_ptr<OutputFile>> files;
        std::vector<std::vector<CodecResult>> codecResults;
        juce::String error;

        explicit Pass (size_t tracks) : analysers (tracks), results (tracks), files (tracks), codecResults (tracks) {}

        LoudnessFigures figures() const
        {
            std::vector<const LoudnessAnalyser*> parts;
            for (const auto& analyser : analysers)
                parts.push_back (analyser.get());
            return parts.size() == 1 ? parts.front()->figures() : LoudnessAnalyser::combined (parts);
        }

        double loudestDecodedPeak() const
        {
            double peak = -HUGE_VAL;
            for (const auto& track : codecResults)
                for (const auto& result : track)
                    peak = std::max (peak, result.truePeakDbtp);
            return peak;
        }
    };

    juce::String ceilingText (double db)
    {
        return juce::String (db, 2) + " dBTP";
    }

    SampleFormat outputFormat (const RenderJob& job, size_t track)
    {
        return job.format.value_or (defaultSampleFormatFor (job.tracks[track].output));
    }

    // Opens the inputs, and tries the outputs and codecs before any long work,
    // so that a bad one fails at once.
    juce::String openAndCheck (const RenderJob& job, std::vector<InputFile>& inputs)
    {
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i] = openInputFile (job.tracks[i].input); inputs[i].error.isNotEmpty())
                return inputs[i].error;

        for (size_t i = 0; i < inputs.size(); ++i)
        {
            juce::String error;
            const auto& reader = *inputs[i].reader;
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
        report.tracks.resize (count);
        FirstError failure;
        Pass input (count);
        runConcurrently (count, job.threads, [&] (size_t i) {
            auto& reader = *inputs[i].reader;
            auto& track = report.tracks[i];
            track.input = job.tracks[i].input;
            track.output = job.tracks[i].output;
            track.sampleRate = reader.sampleRate;
            track.channels = static_cast<int> (reader.numChannels);
            track.lengthInSamples = reader.lengthInSamples;
            track.warning = inputs[i].warning;
            input.analysers[i] = std::make_unique<LoudnessAnalyser> (track.channels, reader.sampleRate);
            if (const auto error = measureInput (reader, *input.analysers[i]); error.isNotEmpty())
                failure.set (job.tracks[i].input.getFileName() + ": " + error);
            track.before = input.analysers[i]->figures();
        });
        report.albumBefore = input.figures();
        return failure.get();
    }

    // Renders every track with one setting; a final pass also writes the files and runs the codecs.
    Pass renderAll (const RenderJob& job, std::vector<InputFile>& inputs, const PluginSetup& trial, const juce::String& passName, bool final)
    {
        const size_t count = inputs.size();
        Pass pass (count);
        FirstError passFailure;
        runConcurrently (count, job.threads, [&] (size_t i) {
            auto& reader = *inputs[i].reader;
            const int channels = static_cast<int> (reader.numChannels);
            pass.analysers[i] = std::make_unique<LoudnessAnalyser> (channels, reader.sampleRate);
            std::vector<std::unique_ptr<CodecCheck>> checks;
            juce::String error;
            if (final)
            {
                pass.files[i] = OutputFile::create (job.tracks[i].output, reader.sampleRate, channels, outputFormat (job, i), error);
                for (const auto& codec : job.codecs)
                    if (auto check = CodecCheck::create (codec, channels, reader.sampleRate, error))
                        checks.push_back (std::move (check));
                if (error.isNotEmpty())
                {
                    passFailure.set (error);
                    return;
                }
            }

            bool written = true;
            pass.results[i] = OfflineRenderer (trial, job.blockSize).render (
                reader,
                [&] (const juce::AudioBuffer<float>& block, int n) {
                    pass.analysers[i]->add (block, n);
                    if (! final)
                        return;
                    written = pass.files[i]->write (block, n) && written;
                    // A check that failed keeps its error for finish() to report.
                    for (auto& check : checks)
                        check->add (block, n);
                },
                [&] (double fraction) { if (job.progress) job.progress (i, passName, fraction); },
                job.stop);

            if (pass.results[i].error.isNotEmpty())
                passFailure.set (job.tracks[i].input.getFileName() + ": " + pass.results[i].error);
            else if (! written)
                passFailure.set (quotedPath (job.tracks[i].output) + " could not be written completely (disk full?)");
            for (auto& check : checks)
            {
                const auto result = check->finish();
                if (! result)
                {
                    passFailure.set (job.tracks[i].input.getFileName() + ": the codec check failed: " + check->error());
                    return;
                }
                pass.codecResults[i].push_back (*result);
            }
        });
        pass.error = passFailure.get();
        return pass;
    }

    // The input gain that brings the programme to the loudness target at one
    // setting, searched from the last gain found (or the given one).
    struct GainSearch
    {
        LoudnessSearchResult found;
        juce::String renderError;
    };

    GainSearch searchGain (const RenderJob& job, std::vector<InputFile>& inputs, const PluginSetup& trial, std::optional<float> lastFound)
    {
        LoudnessSearch search;
        search.targetLufs = *job.targetLufs;
        if (lastFound)
            search.startGainDb = *lastFound;
        else if (const auto given = job.setup.values.find (Parameters::gainID); given != job.setup.values.end())
            search.startGainDb = given->second;
        int passNumber = 0;
        GainSearch result;
        result.found = findGainForLoudness (search, [&] (float gainDb) {
            auto withGain = trial;
            withGain.values[Parameters::gainID] = gainDb;
            const auto pass = renderAll (job, inputs, withGain, "loudness pass " + juce::String (++passNumber), false);
            result.renderError = pass.error;
            return result.renderError.isEmpty() ? pass.figures().integratedLufs : std::nan ("");
        });
        return result;
    }

    // The render that is kept, at the ceiling it was made with and the one asked for.
    struct KeptRender
    {
        std::optional<Pass> pass;
        float requestedCeiling = 0.0f;
    };

    // Renders at the settings (with the loudness target's gain when one is
    // set). Codec-safe rendering tries ceilings 0.1 dB apart and keeps the
    // render whose decoded true peaks came lowest: they do not fall
    // monotonically with the ceiling.
    juce::String renderWithinTheCeiling (const RenderJob& job, std::vector<InputFile>& inputs, KeptRender& kept, CodecSafety& safety)
    {
        const int attempts = job.codecSafe ? RenderJob::kMaxCodecSafeRenders : 1;
        double bestPeak = HUGE_VAL;
        float requestedCeiling = 0.0f, ceilingUsed = 0.0f;
        std::optional<float> foundGain;
        safety.asked = job.codecSafe;

        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            auto trial = job.setup;
            const float ceiling = requestedCeiling - kCodecSafeStepDb * static_cast<float> (attempt);
            if (attempt > 0)
            {
                if (ceiling < kLowestCeilingDb)
                    break;
                trial.values[Parameters::ceilingID] = ceiling;
            }

            if (job.targetLufs)
            {
                const auto search = searchGain (job, inputs, trial, foundGain);
                if (search.renderError.isNotEmpty())
                    return search.renderError;
                if (! search.found.reached)
                {
                    const auto what = inputs.size() > 1 ? juce::String ("the album") : job.tracks.front().input.getFileName();
                    if (attempt == 0)
                        return what + ": " + search.found.error;
                    // A lower ceiling cannot reach the loudness: the best render so far stands.
                    safety.shortfall = "the loudness target cannot be met under a ceiling of " + ceilingText (ceiling)
                                       + ", so the codecs' true peaks could not be brought lower";
                    break;
                }
                foundGain = search.found.gainDb;
                trial.values[Parameters::gainID] = search.found.gainDb;
            }

            auto pass = renderAll (job, inputs, trial, attempt == 0 ? juce::String ("render") : "render at ceiling " + juce::String (ceiling, 1), true);
            if (pass.error.isNotEmpty())
                return pass.error;
            if (attempt == 0)
                requestedCeiling = pass.results.front().ceilingDb;
            safety.renders = attempt + 1;

            const double peak = pass.loudestDecodedPeak();
            const float thisCeiling = pass.results.front().ceilingDb;
            if (! kept.pass || peak < bestPeak)
            {
                kept.pass = std::move (pass);
                bestPeak = peak;
                ceilingUsed = thisCeiling;
            }
            if (! job.codecSafe || peak <= requestedCeiling)
            {
                safety.met = true;
                break;
            }
        }

        kept.requestedCeiling = requestedCeiling;
        if (job.codecSafe)
        {
            safety.requestedCeilingDb = requestedCeiling;
            safety.ceilingUsedDb = ceilingUsed;
            if (! safety.met && safety.shortfall.isEmpty())
                safety.shortfall = "after " + juce::String (safety.renders) + " ceilings the lowest decoded true peak was "
                                   + ceilingText (bestPeak) + ", over the " + ceilingText (requestedCeiling) + " asked for";
        }
        return {};
    }

    // Every file is complete on disk before any replaces its target, so that
    // an album is written whole or not at all.
    juce::String commit (Pass& pass)
    {
        for (auto& file : pass.files)
            if (const auto error = file->finish(); error.isNotEmpty())
                return error;
        for (auto& file : pass.files)
            if (const auto error = file->replaceTarget(); error.isNotEmpty())
                return error;
        return {};
    }

    void reportRender (const KeptRender& kept, JobReport& report)
    {
        const auto& pass = *kept.pass;
        for (size_t i = 0; i < report.tracks.size(); ++i)
        {
            auto& track = report.tracks[i];
            const auto& result = pass.results[i];
            track.after = pass.analysers[i]->figures();
            track.latencySamples = result.latencySamples;
            track.maxGainReductionDb = result.maxGainReductionDb;
            track.inputGainDb = result.inputGainDb;
            track.ceilingDb = result.ceilingDb;
            track.requestedCeilingDb = kept.requestedCeiling;
            track.codecResults = pass.codecResults[i];
        }
        if (report.isAlbum())
            report.albumAfter = pass.figures();
    }
}

juce::String RenderJob::run (JobReport& report) const
{
    std::vector<InputFile> inputs (tracks.size());
    if (auto error = openAndCheck (*this, inputs); error.isNotEmpty())
        return error;
    if (auto error = measureInputs (*this, inputs, report); error.isNotEmpty())
        return error;
    KeptRender kept;
    if (auto error = renderWithinTheCeiling (*this, inputs, kept, report.codecSafety); error.isNotEmpty())
        return error;
    if (auto error = commit (*kept.pass); error.isNotEmpty())
        return error;
    reportRender (kept, report);
    return {};
}
