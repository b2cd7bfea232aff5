/*
 * Measures rendering speed in two Google Benchmark cases: one WAV streamed through an
 * OfflineRenderer into a LoudnessAnalyser, and a batch of RenderJobs run side by side. Both create
 * their input files before the timed loop and delete them after it, so disk setup stays out of the
 * figures. Each also reports a counter of audio seconds rendered per second.
 */
#include "Concurrently.h"
#include "DemoSignal.h"
#include "LoudnessAnalyser.h"
#include "OfflineRenderer.h"
#include "RenderJob.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double kSampleRate = 48000.0;
    constexpr double kSeconds = 10.0;

    // A file rendered with the defaults (true peak, Air and the plug-in's
    // metering on) and the output measured for the report: the renderer's work
    // without the file writing and the input's own measurement.
    void renderFile (benchmark::State& state)
    {
        const auto input = juce::File::createTempFile (".wav");
        {
            // The writer has to go out of scope before the reader opens the file, since its
            // destructor finishes the WAV header and flushes the data.
            const auto demo = makeDemoSignal (kSampleRate, kSeconds);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), kSampleRate, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (demo, 0, demo.getNumSamples());
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (input.createInputStream().release(), true));
        const OfflineRenderer renderer ({}, 512);

        for (auto _ : state)
        {
            // A new analyser per iteration keeps the integrated loudness from accumulating over
            // earlier passes; its construction is therefore timed too.
            LoudnessAnalyser analyser (2, kSampleRate);
            const auto result = renderer.render (*reader, [&] (const juce::AudioBuffer<float>& block, int n) { analyser.add (block, n); });
            benchmark::DoNotOptimize (analyser.figures().integratedLufs);
            benchmark::DoNotOptimize (result.maxGainReductionDb);
        }
        // A rate counter divides by CPU time here: 50 iterations of 10 s in 2.5 s of CPU report
        // 200.
        state.counters["audio_s_per_cpu_s"] = benchmark::Counter (static_cast<double> (state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
        // Closes the file first, because Windows refuses to delete one that is still open.
        reader.reset();
        input.deleteFile();
    }

    // A batch of eight files rendered and written as nimbra-render renders
    // them with --jobs N (each file a job on its own processor): wall time.
    void renderBatch (benchmark::State& state)
    {
        constexpr int files = 8;
        // createTempFile only picks an unused name, so the directory has to be created separately.
        const auto folder = juce::File::createTempFile ("render-batch");
        folder.createDirectory();
        std::vector<RenderJob> jobs (files);
        for (int i = 0; i < files; ++i)
        {
            const auto input = folder.getChildFile ("in" + juce::String (i) + ".wav");
            auto demo = makeDemoSignal (kSampleRate, kSeconds);
            juce::String error;
            auto file = OutputFile::create (input, kSampleRate, 2, SampleFormat::Float32, error);
            file->write (demo, demo.getNumSamples());
            file->commit();
            jobs[static_cast<size_t> (i)].tracks.push_back ({ input, folder.getChildFile ("out" + juce::String (i) + ".wav") });
        }

        for (auto _ : state)
            runConcurrently (jobs.size(), static_cast<int> (state.range (0)), [&] (size_t j) {
                // Each job fills its own report, so concurrent jobs share no result.
                JobReport report;
                benchmark::DoNotOptimize (jobs[j].run (report));
            });
        state.counters["audio_s_per_s"] = benchmark::Counter (static_cast<double> (state.iterations()) * kSeconds * files, benchmark::Counter::kIsRate);
        folder.deleteRecursively();
    }
}

BENCHMARK (renderFile)->Unit (benchmark::kMillisecond)->MinTime (3.0);
// Work done on other threads is missing from the main thread's CPU time, so this case is timed and
// its rate computed by wall clock.
BENCHMARK (renderBatch)->ArgName ("jobs")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (5.0);
