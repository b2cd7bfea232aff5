#include "FuzzSupport.h"

// Any blob a host or a project file hands to setStateInformation: parameters
// stay in range, the state saves and restores to itself, and (checked on a
// sample of inputs) audio goes on limited.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzzing::sharedHarness();
    fuzzing::restoreKnownState (h);

    h.processor->setStateInformation (data, static_cast<int> (size));
    fuzzing::requireParametersInRange (*h.processor);

    // A saved state holds every value and mapping: the copy keeps nothing of its own.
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

    if (fuzzing::checkedInDepth (data, size))
        fuzzing::requireLimitedAudio (h, 2048);
    return 0;
}
