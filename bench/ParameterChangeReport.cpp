/*
 * Prints a table of the clicks that parameter changes cause, with a row for each change at each of
 * two attack and release timings, and a column for each tone.
 */
#include "ParameterChangeReport.h"

#include "ParameterChanges.h"

#include <cstdio>

namespace quality
{
    void printParameterChanges()
    {
        using namespace parameterchanges;
        std::printf ("\nChanges during playback: a tone held through the processor (Air off, 512-sample blocks) while one parameter\n"
                     "changes between two blocks; the click: the peak of what an 8th-order high-pass at 5 kHz (10 kHz for 5 kHz)\n"
                     "leaves within 150 ms of the change reaching the output, dBFS, with the steady output's own reading in brackets\n");
        std::printf ("%-30s %8s %18s %18s %18s\n", "change", "att/rel", "100 Hz", "1 kHz", "5 kHz");
        for (const auto& change : kChanges)
            for (float timing : { 100.0f, 1.0f })
            {
                std::printf ("%-30s %7.0f%%", change.name, timing);
                for (double frequency : { 100.0, 1000.0, 5000.0 })
                {
                    // Each cell is a fresh render, so no state carries over from the one before.
                    // The frequency is passed on because the high-pass depends on it.
                    const auto c = clickOf (render (change, frequency, 512, timing), frequency);
                    // The bracket takes the louder steady side: -95 before and -98 after prints
                    // -95.
                    std::printf (" %8.1f (%6.1f)", c.click, std::max (c.steadyBefore, c.steadyAfter));
                }
                std::printf ("\n");
                std::fflush (stdout);
            }
    }
}
