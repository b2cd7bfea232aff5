#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Measurements of rendered audio as an engineer takes them, independent of the
// plug-in's own code: distortion, crest heights, true peak by BS.1770 and by a
// finer reading, loudness.
namespace measures
{
    using Channels = std::vector<std::vector<float>>;

    // 20·log10 of a linear level; -infinity for 0.
    double toDb (double linear);

    // Samples the distortion analysis reads from its start.
    constexpr size_t kDistortionWindow = size_t { 1 } << 16;

    // THD+N (or IMD for several tones): the power left in 20 Hz–20 kHz once every
    // fundamental ±20 Hz is removed, relative to the power of the fundamentals.
    // Read over kDistortionWindow samples from start under a Kaiser window whose
    // side lobes (-190 dB) stay below any residual worth reporting.
    double distortionDb (const std::vector<float>& x, double rate, size_t start, const std::vector<double>& fundamentals);

    // The level of each spectral line (the power within 10 Hz of the frequency),
    // read as distortionDb reads, in dB re a full-scale sine.
    std::vector<double> lineLevelsDb (const std::vector<float>& x, double rate, size_t start, const std::vector<double>& frequencies);

    struct Spread
    {
        double minDb = 0.0, medianDb = 0.0, maxDb = 0.0;
    };

    // Heights of the crests from start, in dB: every local maximum of the
    // magnitude, as a waveform view shows them, so that a bump on a slope (a
    // gain that falls faster than the signal rises) counts as a crest of its
    // own. Read from start up to end (the whole signal by default); maxima
    // 60 dB or more under the largest are left out, and so are those at the
    // edges of the range.
    Spread crestHeightsDb (const std::vector<float>& x, size_t start, size_t end = SIZE_MAX);

    // True peak from start by a 16-times windowed-sinc interpolator (128 taps per
    // phase, flat within 1e-5 up to 0.47 of the rate), each crest of the 16-times
    // grid refined by a parabola. The last 64 samples are left out: how they
    // ring depends on what would follow them. Linear.
    double finePeak (const std::vector<float>& x, size_t start);
    double finePeak (const Channels& channels, size_t start);

    // The same interpolator's 16-times grid, unrefined: element 16 s + p reads the
    // signal at sample s + p / 16, up to 64 samples before the end.
    std::vector<float> fineReading (const std::vector<float>& x);

    // True peak by ITU-R BS.1770 as libebur128 reads it (four-times oversampling
    // below 96 kHz). Linear.
    double bs1770TruePeak (const Channels& channels, double rate, size_t start);

    // Integrated loudness (BS.1770, gated) by libebur128, LUFS.
    double integratedLoudness (const Channels& channels, double rate, size_t start);

    // How much the gain modulates the waveform faster than 20 Hz: the share of
    // the output (dB of power) that is not the input times a smooth gain, read
    // from start up to end. The smooth gain is fitted by least squares over about
    // 1/20 s: LP(out x in) / LP(in^2), LP a second-order 20 Hz Butterworth
    // low-pass run forwards and backwards; where LP(in^2) dips under half the
    // input's power over 50 ms (the zero-phase filter undershoots after a loud
    // stretch) that power divides instead. The output is lined up with the input.
    double gainModulationDb (const Channels& in, const Channels& out, double rate, size_t start, size_t end);

    // A click: the peak (dBFS) from start up to end of what an 8th-order
    // Butterworth high-pass at cutoff Hz leaves of x, run from x's first sample.
    double clickPeakDb (const std::vector<float>& x, double rate, double cutoff, size_t start, size_t end);

    // Largest difference between the levels of a and b over windows of the given
    // length (RMS, dB); windows where both are silent count as equal.
    double largestLevelDifferenceDb (const std::vector<float>& a, const std::vector<float>& b, size_t start, size_t window);
}
