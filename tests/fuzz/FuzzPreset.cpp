#include "FuzzSupport.h"
#include "PresetFile.h"

// Any ".nmb" file, loaded as the editor's Load Preset does: parameters stay in
// range and audio goes on limited. A refused file changes nothing.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::TemporaryFile temporary (PresetFile::extension);
    const auto file = temporary.getFile();
    file.replaceWithData (data, size);

    auto& h = fuzzing::sharedHarness();
    std::vector<float> before;
    for (const auto& id : Parameters::allIDs())
        before.push_back (h.get (id));
    if (! PresetFile::load (*h.processor, file))
        for (int i = 0; i < Parameters::allIDs().size(); ++i)
            fuzzing::require (h.get (Parameters::allIDs()[i]) == before[static_cast<size_t> (i)], "a refused preset changes nothing");
    fuzzing::requireParametersInRange (*h.processor);

    const auto noise = signals::whiteNoise (2048, 4.0f, 1);
    const auto out = h.process ({ noise, noise }, { 512 });
    fuzzing::requireFiniteAndUnder (out, static_cast<size_t> (h.processor->getLatencySamples()), fuzzing::ceilingThreshold (h));
    return 0;
}
