/*
 * Drives the shared stereo processor block by block from the fuzzer's bytes. Up to four
 * controllers are first put through the learn sequence; then short noise blocks with random MIDI
 * events go through processBlock, each followed by a timerCallback and perhaps one random step on
 * the learn manager. Samples are checked after each block, parameters once at the end.
 */
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

// Any MIDI stream, malformed events included, into processBlock while
// controllers are mapped and learns start, end and assign: nothing breaks, the
// parameters stay in range and the output under the highest ceiling (0 dB).
namespace
{
    // The range includes ids.size(), one past the last index, and that pick gives the unknown ID:
    // with 10 IDs, 0 to 9 name a parameter and 10 does not.
    const juce::String& anyParameterID (FuzzedDataProvider& in)
    {
        static const juce::String unknown { "noSuchParameter" };
        const auto& ids = Parameters::allIDs();
        const int pick = in.ConsumeIntegralInRange<int> (0, ids.size());
        return pick < ids.size() ? ids[pick] : unknown;
    }

    void learnStep (FuzzedDataProvider& in, MidiLearnManager& manager)
    {
        switch (in.ConsumeIntegralInRange<int> (0, 4))
        {
            case 0: manager.startLearning(); break;
            case 1: manager.stopLearning(); break;
            case 2: manager.assignLearnedControl (anyParameterID (in)); break;
            case 3: manager.clearAllMappings(); break;
            default: break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);
    auto& h = fuzzing::sharedHarness();
    fuzzing::restoreKnownState (h);
    auto& p = *h.processor;
    p.reset();

    for (int i = 0, n = in.ConsumeIntegralInRange<int> (0, 4); i < n; ++i)
    {
        juce::MidiBuffer learned;
        learned.addEvent (juce::MidiMessage::controllerEvent (in.ConsumeIntegralInRange<int> (1, 16), in.ConsumeIntegralInRange<int> (0, 127), 0), 0);
        // Learning must be on before the event arrives, and the assignment comes last.
        // timerCallback is called by hand, as nothing here runs a message loop to fire it.
        p.midiLearnManager.startLearning();
        p.midiLearnManager.processMidi (learned);
        p.midiLearnManager.timerCallback();
        p.midiLearnManager.assignLearnedControl (anyParameterID (in));
    }

    // Short blocks: the MIDI matters here, and the chain has a target of its own.
    const auto noise = signals::whiteNoise (32, 4.0f, 1);
    // Once the input is used up the provider returns only range minimums, so further blocks would
    // add nothing.
    for (int block = 0; block < 32 && in.remaining_bytes() > 0; ++block)
    {
        const int numSamples = in.ConsumeIntegralInRange<int> (0, 32);
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise.data(), numSamples);

        juce::MidiBuffer midi;
        for (int e = 0, events = in.ConsumeIntegralInRange<int> (0, 16); e < events; ++e)
        {
            const auto bytes = in.ConsumeBytes<juce::uint8> (in.ConsumeIntegralInRange<size_t> (1, 6));
            // ConsumeBytes returns fewer bytes than asked for, or none, when the input runs low.
            // The position may equal numSamples, one past the block's last sample.
            if (! bytes.empty())
                midi.addEvent (bytes.data(), static_cast<int> (bytes.size()), in.ConsumeIntegralInRange<int> (0, numSamples));
        }

        p.processBlock (buffer, midi);
        p.midiLearnManager.timerCallback();
        if (in.ConsumeBool())
            learnStep (in, p.midiLearnManager);

        // A mapped controller can move the ceiling between blocks, so the limit is a fixed 1.0,
        // held from the first sample on.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                fuzzing::require (std::isfinite (buffer.getSample (c, i)), "finite output");
                fuzzing::require (std::fabs (buffer.getSample (c, i)) <= 1.0f, "output under 0 dB");
            }
    }
    fuzzing::requireParametersInRange (p);
    return 0;
}
