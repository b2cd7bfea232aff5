#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Feeds a limiter (ours or the reference) its sidechain in calls whose lengths
// nextLength() gives, the last one cut to what remains; returns the gain curve.
template <typename Limiter, typename NextLength>
std::vector<float> gainInCalls (Limiter& limiter, const std::vector<float>& sidechain, NextLength&& nextLength)
{
    std::vector<float> gain (sidechain.size());
    for (size_t offset = 0; offset < sidechain.size();)
    {
        const size_t n = std::min (static_cast<size_t> (nextLength()), sidechain.size() - offset);
        limiter.process (gain.data() + offset, sidechain.data() + offset, n);
        offset += n;
    }
    return gain;
}

// The same with call lengths cycling through a list.
template <typename Limiter>
std::vector<float> gainInCallsOf (Limiter& limiter, const std::vector<float>& sidechain, const std::vector<size_t>& lengths)
{
    size_t which = 0;
    return gainInCalls (limiter, sidechain, [&] { return lengths[which++ % lengths.size()]; });
}
