#pragma once

#include "../engine/ProcessorHarness.h"

#include <cstdio>
#include <cstdlib>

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
    // Inputs thus also meet whatever state earlier ones left, as in a long
    // session. Never destroyed, like JUCE.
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

    inline void require (bool holds, const char* invariant)
    {
        if (! holds)
        {
            std::fprintf (stderr, "Invariant broken: %s\n", invariant);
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
}

// libFuzzer's entry points: each target defines the second.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseJuce();
    return 0;
}
