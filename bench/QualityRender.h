#pragma once

#include "AudioMeasures.h"

#include <juce_core/juce_core.h>

#include <map>

// Renders generated signals through the plug-in's own processor, as
// nimbra-render does, for the quality report.
namespace quality
{
    using measures::Channels;
    using Values = std::map<juce::String, float>;

    // Parameter values for a render: Gain and Ceiling in dB, mode index, lookahead ms.
    Values limiting (float gainDb, float ceilingDb, bool air, bool truePeak, int mode = 0, float lookaheadMs = 5.0f);

    // The output, lined up with the input and as long; exits on a failed render.
    Channels render (const Channels& input, const Values& values, int blockSize, double rate = 48000.0);

    // The Gain (dB, to 0.01) at which the render's integrated loudness meets
    // targetLufs, searched between 0 and 24 dB.
    float gainForLoudness (const Channels& input, Values values, double rate, double targetLufs);
}
