#include "FuzzSupport.h"
#include "state/PresetFile.h"

// Any ".nmb" file's bytes, loaded as the editor's Load Preset loads a file:
// parameters stay in range; a refused file changes nothing. On a sample of
// inputs the values loaded also save to a file that loads back to them, and
// audio goes on limited.
namespace
{
    std::vector<float> parameterValues (const ProcessorHarness& h)
    {
        std::vector<float> values;
        for (const auto& id : Parameters::allIDs())
            values.push_back (h.get (id));
        return values;
    }

    void requireSavedPresetLoadsBack (ProcessorHarness& h)
    {
        static const juce::TemporaryFile temporary (PresetFile::extension);
        const auto file = temporary.getFile();
        const auto loaded = parameterValues (h);
        fuzzing::require (PresetFile::save (h.processor->apvts, file), "a preset saves");

        auto& other = fuzzing::sharedHarness (1);
        fuzzing::restoreKnownState (other);
        fuzzing::require (PresetFile::load (*other.processor, file), "a saved preset loads");
        fuzzing::require (parameterValues (other) == loaded, "a saved preset loads back the same values");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzzing::sharedHarness();
    fuzzing::restoreKnownState (h);

    const auto before = parameterValues (h);
    if (! PresetFile::loadFromData (*h.processor, data, size))
        fuzzing::require (parameterValues (h) == before, "a refused preset changes nothing");
    fuzzing::requireParametersInRange (*h.processor);

    if (fuzzing::checkedInDepth (data, size))
    {
        requireSavedPresetLoadsBack (h);
        fuzzing::requireLimitedAudio (h, 2048);
    }
    return 0;
}
