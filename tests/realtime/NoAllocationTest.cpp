#include "../engine/ProcessorHarness.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

// The audio thread never allocates for blocks up to the prepared size: the whole
// chain (gain, true-peak sidechain, limiters, delays, metering with libebur128),
// including a reconfiguration after a lookahead change.
TEST (RealTime, ProcessBlockDoesNotAllocate)
{
    struct Row { bool truePeak; int blockSize; };
    for (const auto& row : { Row { true, 512 }, Row { true, 64 }, Row { false, 512 } })
    {
        SCOPED_TRACE (juce::String ("true peak ") + (row.truePeak ? "on" : "off") + ", block " + juce::String (row.blockSize));
        ProcessorHarness h;
        h.set (Parameters::truePeakID, row.truePeak ? 1.0f : 0.0f);
        h.prepare (48000.0, row.blockSize);
        h.set (Parameters::gainID, 18.0f);

        juce::AudioBuffer<float> buffer (2, row.blockSize);
        juce::MidiBuffer midi;
        const auto noise = signals::whiteNoise (static_cast<size_t> (row.blockSize), 1.0f, 1);

        size_t allocated = 0;
        for (int block = 0; block < 400; ++block)
        {
            if (block == 200)
                h.set (Parameters::lookaheadID, 12.0f);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise.data(), row.blockSize);

            allocations::startCounting();
            h.processor->processBlock (buffer, midi);
            allocated += allocations::stopCounting();
        }
        EXPECT_EQ (allocated, 0u);
    }
}

TEST (RealTime, CounterSeesAllocations)
{
    // The pointers escape through volatile stores, so neither allocation can be elided.
    static void* volatile escape = nullptr;
    allocations::startCounting();
    escape = std::malloc (64);
    std::free (escape);
    auto vector = std::make_unique<std::vector<float>> (100);
    escape = vector->data();
    const size_t seen = allocations::stopCounting();
    EXPECT_GE (seen, 3u);
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
