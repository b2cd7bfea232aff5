#pragma once

// The quality report's true-peak table: steady tones from 1 kHz to 0.47 of the
// rate and two tones near the top of the band, limited with true peak on
// through every rate, lookahead extreme, mode and attack/release pairing, each
// output's true peak read three ways (the 16-times reading, libebur128 and
// ffmpeg's BS.1770 meter when ffmpeg is installed).
namespace quality
{
    void printTruePeakTones();
}
