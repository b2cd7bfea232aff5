#pragma once

#include "TestSignals.h"

#include <cstddef>
#include <vector>

// Test signals for the benchmarks, at any rate.
namespace benchsignals
{
    using testsignals::whiteNoise;

    // The music-like mix, scaled so that its largest sample is peak.
    inline std::vector<float> mixLike (size_t n, double rate, float peak, unsigned seed)
    {
        return testsignals::withPeak (testsignals::musicLike (n, rate, seed), peak);
    }
}
