/*
 * Tabulates a half-cosine rise, both end points included.
 */
#include "processor/RaisedCosine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

std::vector<float> raisedCosineFade (double ms, double sampleRate)
{
    // At 5 ms and 48000 Hz length is 240, so 241 weights; the minimum of 1 keeps the division
    // defined.
    const auto length = std::max<size_t> (1, static_cast<size_t> (std::lround (ms * 0.001 * sampleRate)));
    std::vector<float> weights (length + 1);
    for (size_t k = 0; k <= length; ++k)
        weights[k] = static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * static_cast<double> (k) / static_cast<double> (length)));
    return weights;
}
