#include "AudioMeasures.h"
#include "MovingBass.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

// Bass as music plays it, through the processor as a host runs it (true peak on,
// Air off, Gain +8 dB into -1 dB, 48 kHz): the gain modulates each case of the
// moving-bass table no more than x42-dpl does, in every mode.
TEST (MovingBass, TheProcessorModulatesTheGainNoMoreThanThePeer)
{
    constexpr double rate = 48000.0;
    const char* const modeNames[] = { "Modern", "Classic", "Warm", "Punch", "Loud" };
    const float drive = juce::Decibels::decibelsToGain (movingbass::kGainDb);
    for (const auto& c : movingbass::cases())
    {
        const auto input = c.make (rate);
        for (int mode = 0; mode < 5; ++mode)
        {
            SCOPED_TRACE (c.name + ", " + modeNames[mode]);
            ProcessorHarness h (1);
            h.set (Parameters::gainID, movingbass::kGainDb);
            h.set (Parameters::ceilingID, movingbass::kCeilingDb);
            h.set (Parameters::modeID, static_cast<float> (mode));
            h.set (Parameters::airID, 0.0f);
            h.set (Parameters::truePeakID, 1.0f);
            h.prepare (rate, 512);
            const auto out = h.processAligned ({ input }, { 512 });

            // "Modern" and "Warm" hold full depth after the peak.
            const bool plateau = mode == 0 || mode == 2;
            const auto end = input.size() - static_cast<size_t> (rate / 4);
            EXPECT_LE (measures::gainModulationDb ({ testsignals::scaled (input, drive) }, out, rate, static_cast<size_t> (rate), end),
                       movingbass::limitDb (c, plateau));
        }
    }
}
