#include "FuzzSupport.h"
#include "PresetFile.h"

// Any ".nmb" file's bytes, loaded as the editor's Load Preset loads a file:
// parameters stay in range and (checked on a sample of inputs) audio goes on
// limited. A refused file changes nothing.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzzing::sharedHarness();
    fuzzing::restoreKnownState (h);

    std::vector<float> before;
    for (const auto& id : Parameters::allIDs())
        before.push_back (h.get (id));
    if (! PresetFile::loadFromData (*h.processor, data, size))
        for (int i = 0; i < Parameters::allIDs().size(); ++i)
            fuzzing::require (h.get (Parameters::allIDs()[i]) == before[static_cast<size_t> (i)], "a refused preset changes nothing");
    fuzzing::requireParametersInRange (*h.processor);

    if (fuzzing::sampledForAudio (data, size))
        fuzzing::requireLimitedAudio (h, 2048);
    return 0;
}
