#pragma once

// The quality report's changes during playback: the click each change leaves
// on a held tone (100 Hz, 1 kHz, 5 kHz) beside the steady output's own
// reading, at the default attack and release and at 1 %.
namespace quality
{
    void printParameterChanges();
}
