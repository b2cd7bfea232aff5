#include "FuzzSupport.h"

// Any blob a host or a project file hands to setStateInformation: parameters
// stay in range, the state saves and restores to itself, and audio goes on limited.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzzing::sharedHarness();
    h.processor->setStateInformation (data, static_cast<int> (size));
    fuzzing::requireParametersInRange (*h.processor);

    juce::MemoryBlock saved;
    h.processor->getStateInformation (saved);
    auto& copy = fuzzing::sharedHarness (1);
    copy.processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (const auto& id : Parameters::allIDs())
    {
        if (copy.get (id) != h.get (id))
            std::fprintf (stderr, "%s: %g restored as %g\n", id.toRawUTF8(), static_cast<double> (h.get (id)), static_cast<double> (copy.get (id)));
        fuzzing::require (copy.get (id) == h.get (id), "a saved state restores the same values");
    }
    fuzzing::require (copy.processor->midiLearnManager.getMappings() == h.processor->midiLearnManager.getMappings(),
                      "a saved state restores the same mappings");

    const auto noise = signals::whiteNoise (2048, 4.0f, 1);
    const auto out = h.process ({ noise, noise }, { 512 });
    fuzzing::requireFiniteAndUnder (out, static_cast<size_t> (h.processor->getLatencySamples()), fuzzing::ceilingThreshold (h));
    return 0;
}
