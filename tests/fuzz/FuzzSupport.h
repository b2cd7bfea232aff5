#pragma once

#include "ProcessorHarness.h"

#include <cstdio>
#include <cstdlib>

// The sanitizers' report printer; absent where no sanitizer runtime is linked.
extern "C" __attribute__ ((weak)) void __sanitizer_report_error_summary (const char* summary);

// What every fuzz target shares: JUCE set up once per run, and invariants that
// abort (so that libFuzzer keeps the input) when broken.
namespace fuzzing
{
    // Never shut down: at exit JUCE's own statics may already be gone.
    inline void initialiseJuce()
    {
        static const auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juceInitialiser);
    }

    // One stereo and one mono processor for the whole run, prepared at 48 kHz
    // for blocks of 512: building one per input would take most of the time.
    // Never destroyed, like JUCE.
    inline ProcessorHarness& sharedHarness (int numChannels = 2)
    {
        const auto make = [] (int channels) {
            auto* h = new ProcessorHarness (channels);
            h->prepare (48000.0, 512);
            return h;
        };
        static auto* stereo = make (2);
        static auto* mono = make (1);
        return numChannels == 1 ? *mono : *stereo;
    }

    // Where every input starts: default parameters, no mappings and no learn
    // under way, so that an input gives the same result whatever ran before it.
    // The audio history is cleared where audio is checked.
    inline void restoreKnownState (ProcessorHarness& h)
    {
        static const juce::ValueTree defaults = KRNimbraAudioProcessor().apvts.copyState();
        auto& p = *h.processor;
        p.midiLearnManager.stopLearning();
        p.midiLearnManager.timerCallback();
        p.restoreParameterTree (defaults.createCopy());
        p.midiLearnManager.clearAllMappings();
    }

    // Whether this input also goes through the slower checks (audio, files):
    // one in 64, picked by content so that a run repeats. The parsers are what
    // these targets explore; the chain target checks the audio in depth.
    inline bool checkedInDepth (const uint8_t* data, size_t size)
    {
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 16777619u;
        return hash % 64 == 0;
    }

    // Reported through the sanitizers' own output where there is one: libFuzzer
    // keeps that output when a target's stderr is closed (-close_fd_mask=2).
    inline void require (bool holds, const char* invariant)
    {
        if (! holds)
        {
            char message[512];
            std::snprintf (message, sizeof (message), "Invariant broken: %s", invariant);
            if (__sanitizer_report_error_summary != nullptr)
                __sanitizer_report_error_summary (message);
            else
                std::fprintf (stderr, "%s\n", message);
            std::abort();
        }
    }

    // Every parameter a finite value inside its range, as the audio thread reads it.
    inline void requireParametersInRange (KRNimbraAudioProcessor& processor)
    {
        for (const auto& id : Parameters::allIDs())
        {
            const auto range = processor.apvts.getParameter (id)->getNormalisableRange();
            const float value = processor.apvts.getRawParameterValue (id)->load();
            require (value >= range.start && value <= range.end, "parameter inside its range");
        }
    }

    // The threshold the ceiling parameter stands for, with the tests' rounding allowance.
    inline float ceilingThreshold (const ProcessorHarness& h)
    {
        return juce::Decibels::decibelsToGain (h.get (Parameters::ceilingID)) * (1.0f + 1e-6f);
    }

    // Every sample finite; from sample `from` on, none above the threshold.
    inline void requireFiniteAndUnder (const std::vector<std::vector<float>>& output, size_t from, float threshold)
    {
        for (const auto& channel : output)
            for (size_t i = 0; i < channel.size(); ++i)
            {
                require (std::isfinite (channel[i]), "finite output");
                require (i < from || std::fabs (channel[i]) <= threshold, "output under the ceiling");
            }
    }

    // Loud noise through the processor as its settings stand: finite output,
    // and under the ceiling once the latency has passed.
    inline void requireLimitedAudio (ProcessorHarness& h, size_t length)
    {
        static const auto noise = signals::whiteNoise (4096, 4.0f, 1);
        const std::vector<float> input (noise.begin(), noise.begin() + static_cast<std::ptrdiff_t> (std::min (length, noise.size())));
        h.processor->reset();
        const auto out = h.process (std::vector<std::vector<float>> (static_cast<size_t> (h.channels), input), { 512 });
        requireFiniteAndUnder (out, static_cast<size_t> (h.processor->getLatencySamples()), ceilingThreshold (h));
    }
}

// libFuzzer's entry points: each target defines the second.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseJuce();
    return 0;
}
