#pragma once

#include <string>
#include <vector>

// x42-dpl, the open-source peer true-peak limiter, run as a black box from its
// Debian package (x42-plugins) in a small LV2 host of our own on lilv, with
// denormals flushed as a DAW flushes them. Its output is lined up with its
// input by the latency it reports.
namespace peer
{
    using Channels = std::vector<std::vector<float>>;

    struct Settings
    {
        float gainDb = 8.0f;
        float thresholdDb = -1.0f;
        bool truePeak = true;
        int blockSize = 512;
    };

    // Empty when the peer is not installed (or cannot run these channels).
    Channels limit (const Channels& input, double rate, const Settings& settings);

    // Whether the peer is installed.
    bool available();
}
