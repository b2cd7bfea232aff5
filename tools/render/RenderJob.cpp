#include "RenderJob.h"

#include "LoudnessTarget.h"
#include "Parameters.h"
#include "QuotedPath.h"

namespace
{
    LoudnessFigures measureInput (juce::AudioFormatReader& reader)
    {
        const int channels = static_cast<int> (reader.numChannels);
        LoudnessAnalyser analyser (channels, reader.sampleRate);
        constexpr int chunk = 8192;
        juce::AudioBuffer<float> buffer (channels, chunk);
        for (juce::int64 position = 0; position < reader.lengthInSamples; position += chunk)
        {
            const int n = static_cast<int> (std::min<juce::int64> (chunk, reader.lengthInSamples - position));
            reader.read (&buffer, 0, n, position, true, channels > 1);
            analyser.add (buffer, n);
        }
        return analyser.figures();
    }
}

juce::String RenderJob::run (RenderReport& report) const
{
    const auto opened = openInputFile (input);
    if (opened.error.isNotEmpty())
        return opened.error;
    auto& reader = *opened.reader;
    const int channels = static_cast<int> (reader.numChannels);

    // The output is opened before any long work, so that an unwritable one fails at once.
    juce::String error;
    auto file = OutputFile::create (output, reader.sampleRate, channels, format.value_or (defaultSampleFormatFor (output)), error);
    if (file == nullptr)
        return error;

    report.input = input;
    report.output = output;
    report.sampleRate = reader.sampleRate;
    report.channels = channels;
    report.lengthInSamples = reader.lengthInSamples;
    report.before = measureInput (reader);

    auto finalSetup = setup;
    if (targetLufs)
    {
        LoudnessSearch search;
        search.targetLufs = *targetLufs;
        if (const auto given = setup.values.find (Parameters::gainID); given != setup.values.end())
            search.startGainDb = given->second;
        int pass = 0;
        juce::String renderError;
        const auto found = findGainForLoudness (search, [&] (float gainDb) {
            auto trial = setup;
            trial.values[Parameters::gainID] = gainDb;
            LoudnessAnalyser analyser (channels, reader.sampleRate);
            const juce::String passName = "loudness pass " + juce::String (++pass);
            renderError = OfflineRenderer (trial, blockSize)
                              .render (
                                  reader, [&] (const juce::AudioBuffer<float>& block, int n) { analyser.add (block, n); },
                                  [&] (double fraction) { if (progress) progress (passName, fraction); }, stop)
                              .error;
            return renderError.isEmpty() ? analyser.figures().integratedLufs : std::nan ("");
        });
        if (renderError.isNotEmpty())
            return input.getFileName() + ": " + renderError;
        if (! found.reached)
            return input.getFileName() + ": " + found.error;
        finalSetup.values[Parameters::gainID] = found.gainDb;
    }

    LoudnessAnalyser analyser (channels, reader.sampleRate);
    bool written = true;
    const auto result = OfflineRenderer (finalSetup, blockSize).render (
        reader,
        [&] (const juce::AudioBuffer<float>& block, int n) {
            analyser.add (block, n);
            written = file->write (block, n) && written;
        },
        [&] (double fraction) { if (progress) progress ("render", fraction); },
        stop);
    if (result.error.isNotEmpty())
        return input.getFileName() + ": " + result.error;
    if (! written)
        return quotedPath (output) + " could not be written completely (disk full?)";
    if (error = file->commit(); error.isNotEmpty())
        return error;

    report.after = analyser.figures();
    report.latencySamples = result.latencySamples;
    report.maxGainReductionDb = result.maxGainReductionDb;
    report.inputGainDb = result.inputGainDb;
    return {};
}
