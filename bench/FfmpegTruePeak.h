#pragma once

#include "AudioMeasures.h"

#include <optional>

namespace quality
{
    // The output's true peak as ffmpeg's BS.1770 meter (its ebur128 filter)
    // reads it, linear; none when the ffmpeg program is missing or fails.
    std::optional<double> ffmpegTruePeak (const measures::Channels& channels, double rate);
}
