#pragma once

// The quality report's gain modulation: how much the limiter's gain moves the
// waveform faster than 20 Hz on bass that moves, on the music-like mix and on
// real music, in every mode, beside x42-dpl when it is installed.
namespace quality
{
    void printMovingBass();
    void printMusicLikeModulation();
    // Bass- and drum-heavy excerpts from Debian's nexuiz-music, when installed.
    void printRealMusicModulation();
}
