#pragma once

#include <cstddef>
#include <random>
#include <vector>

// Signals shared by the tests and benchmarks.
namespace testsignals
{
    // Uniform white noise in [-amplitude, amplitude], repeatable for a seed.
    inline std::vector<float> whiteNoise (size_t n, float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> v (n);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }
}
