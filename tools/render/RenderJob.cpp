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
}

juce::String RenderJob::run (JobReport& report) const
{
    const size_t count = tracks.size();
    std::vector<InputFile> inputs (count);
    for (size_t i = 0; i < count; ++i)
        if (inputs[i] = openInputFile (tracks[i].input); inputs[i].error.isNotEmpty())
            return inputs[i].error;

    // Outputs and codecs are tried before any long work, so that a bad one fails at once.
    const auto outputFormat = [this] (size_t i) { return format.value_or (defaultSampleFormatFor (tracks[i].output)); };
    for (size_t i = 0; i < count; ++i)
    {
        juce::String error;
        const auto& reader = *inputs[i].reader;
        if (OutputFile::create (tracks[i].output, reader.sampleRate, static_cast<int> (reader.numChannels), outputFormat (i), error) == nullptr)
            return error;
        for (const auto& codec : codecs)
            if (CodecCheck::create (codec, static_cast<int> (reader.numChannels), reader.sampleRate, error) == nullptr)
                return error;
    }

    report.tracks.resize (count);
    FirstError failure;
    Pass input (count);
    runConcurrently (count, threads, [&] (size_t i) {
        auto& reader = *inputs[i].reader;
        auto& track = report.tracks[i];
        track.input = tracks[i].input;
        track.output = tracks[i].output;
        track.sampleRate = reader.sampleRate;
        track.channels = static_cast<int> (reader.numChannels);
        track.lengthInSamples = reader.lengthInSamples;
        track.warning = inputs[i].warning;
        input.analysers[i] = std::make_unique<LoudnessAnalyser> (track.channels, reader.sampleRate);
        if (const auto error = measureInput (reader, *input.analysers[i]); error.isNotEmpty())
            failure.set (tracks[i].input.getFileName() + ": " + error);
        track.before = input.analysers[i]->figures();
    });
    if (failure.get().isNotEmpty())
        return failure.get();
    // An album's "before" is its inputs measured as one programme.
    report.albumBefore = input.figures();

    // Renders every track with one setting; a final pass also writes the files and runs the codecs.
    const auto renderAll = [&] (const PluginSetup& trial, const juce::String& passName, bool final) {
        Pass pass (count);
        FirstError passFailure;
        runConcurrently (count, threads, [&] (size_t i) {
            auto& reader = *inputs[i].reader;
            const int channels = static_cast<int> (reader.numChannels);
            pass.analysers[i] = std::make_unique<LoudnessAnalyser> (channels, reader.sampleRate);
            std::vector<std::unique_ptr<CodecCheck>> checks;
            juce::String error;
            if (final)
            {
                pass.files[i] = OutputFile::create (tracks[i].output, reader.sampleRate, channels, outputFormat (i), error);
                for (const auto& codec : codecs)
                    if (auto check = CodecCheck::create (codec, channels, reader.sampleRate, error))
                        checks.push_back (std::move (check));
                if (error.isNotEmpty())
                {
                    passFailure.set (error);
                    return;
                }
            }

            bool written = true;
            pass.results[i] = OfflineRenderer (trial, blockSize).render (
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
                [&] (double fraction) { if (progress) progress (i, passName, fraction); },
                stop);

            if (pass.results[i].error.isNotEmpty())
                passFailure.set (tracks[i].input.getFileName() + ": " + pass.results[i].error);
            else if (! written)
                passFailure.set (quotedPath (tracks[i].output) + " could not be written completely (disk full?)");
            for (auto& check : checks)
            {
                const auto result = check->finish();
                if (! result)
                {
                    passFailure.set (tracks[i].input.getFileName() + ": the codec check failed: " + check->error());
                    return;
                }
                pass.codecResults[i].push_back (*result);
            }
        });
        pass.error = passFailure.get();
        return pass;
    };

    // Codec-safe rendering tries ceilings 0.1 dB apart and keeps the render
    // whose decoded true peaks came lowest: they do not fall monotonically
    // with the ceiling.
    const int attempts = codecSafe ? kMaxCodecSafeRenders : 1;
    std::optional<Pass> best;
    double bestPeak = HUGE_VAL;
    float requestedCeiling = 0.0f, ceilingUsed = 0.0f;
    std::optional<float> foundGain;
    auto& safety = report.codecSafety;
    safety.asked = codecSafe;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        auto trial = setup;
        const float ceiling = requestedCeiling - kCodecSafeStepDb * static_cast<float> (attempt);
        if (attempt > 0)
        {
            if (ceiling < kLowestCeilingDb)
                break;
            trial.values[Parameters::ceilingID] = ceiling;
        }

        if (targetLufs)
        {
            LoudnessSearch search;
            search.targetLufs = *targetLufs;
            if (foundGain)
                search.startGainDb = *foundGain;
            else if (const auto given = setup.values.find (Parameters::gainID); given != setup.values.end())
                search.startGainDb = given->second;
            int passNumber = 0;
            juce::String renderError;
            const auto found = findGainForLoudness (search, [&] (float gainDb) {
                auto withGain = trial;
                withGain.values[Parameters::gainID] = gainDb;
                const auto pass = renderAll (withGain, "loudness pass " + juce::String (++passNumber), false);
                renderError = pass.error;
                return renderError.isEmpty() ? pass.figures().integratedLufs : std::nan ("");
            });
            if (renderError.isNotEmpty())
                return renderError;
            if (! found.reached)
            {
                const auto what = count > 1 ? juce::String ("the album") : tracks.front().input.getFileName();
                if (attempt == 0)
                    return what + ": " + found.error;
                // A lower ceiling cannot reach the loudness: the best render so far stands.
                safety.shortfall = "the loudness target cannot be met under a ceiling of " + ceilingText (ceiling)
                                   + ", so the codecs' true peaks could not be brought lower";
                break;
            }
            foundGain = found.gainDb;
            trial.values[Parameters::gainID] = found.gainDb;
        }

        auto pass = renderAll (trial, attempt == 0 ? juce::String ("render") : "render at ceiling " + juce::String (ceiling, 1), true);
        if (pass.error.isNotEmpty())
            return pass.error;
        if (attempt == 0)
            requestedCeiling = pass.results.front().ceilingDb;
        safety.renders = attempt + 1;

        const double peak = pass.loudestDecodedPeak();
        const float thisCeiling = pass.results.front().ceilingDb;
        if (! best || peak < bestPeak)
        {
            best = std::move (pass);
            bestPeak = peak;
            ceilingUsed = thisCeiling;
        }
        if (! codecSafe || peak <= requestedCeiling)
        {
            safety.met = true;
            break;
        }
    }

    if (codecSafe)
    {
        safety.requestedCeilingDb = requestedCeiling;
        safety.ceilingUsedDb = ceilingUsed;
        if (! safety.met && safety.shortfall.isEmpty())
            safety.shortfall = "after " + juce::String (safety.renders) + " ceilings the lowest decoded true peak was "
                               + ceilingText (bestPeak) + ", over the " + ceilingText (requestedCeiling) + " asked for";
    }

    // Every file is complete on disk before any replaces its target, so that
    // an album is written whole or not at all.
    for (size_t i = 0; i < count; ++i)
        if (const auto error = best->files[i]->finish(); error.isNotEmpty())
            return error;
    for (size_t i = 0; i < count; ++i)
        if (const auto error = best->files[i]->replaceTarget(); error.isNotEmpty())
            return error;

    for (size_t i = 0; i < count; ++i)
    {
        auto& track = report.tracks[i];
        const auto& result = best->results[i];
        track.after = best->analysers[i]->figures();
        track.latencySamples = result.latencySamples;
        track.maxGainReductionDb = result.maxGainReductionDb;
        track.inputGainDb = result.inputGainDb;
        track.ceilingDb = result.ceilingDb;
        track.requestedCeilingDb = requestedCeiling;
        track.codecResults = best->codecResults[i];
    }
    if (report.isAlbum())
        report.albumAfter = best->figures();
    return {};
}
