/*
 * Reduces signals to figures that tests can compare. Distortion and line levels share a
 * Kaiser-windowed power spectrum, peaks between samples come from a 16-times interpolator or from
 * libebur128, which also gives the loudness, and the remaining measures work on the samples
 * directly or through small recursive filters. The channel-based meters pass through meterFor,
 * whose result the caller must destroy. Between calls only the interpolator's taps and the
 * full-scale reference power are kept, both computed on first use.
 */
#include "AudioMeasures.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>

namespace measures
{
    namespace
    {
        constexpr double kPi = 3.14159265358979323846;

        // Zeroth-order modified Bessel function, for the Kaiser window.
        double besselI0 (double x)
        {
            double sum = 1.0, term = 1.0;
            // Term k is ((x/2)^k / k!) squared, built from the term before it. The loop ends once
            // a term is too small to change the sum, or after 199 terms.
            for (int k = 1; k < 200 && term > 1e-17 * sum; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        }

        // Kaiser window value at u in [-1, 1].
        double kaiser (double u, double beta)
        {
            // Rounding can put u a hair outside [-1, 1]; the clamp keeps the square root's
            // argument from going negative.
            const double r = std::max (0.0, 1.0 - u * u);
            return besselI0 (beta * std::sqrt (r)) / besselI0 (beta);
        }

        // In-place radix-2 FFT; the length is a power of two.
        void fft (std::vector<std::complex<double>>& a)
        {
            const size_t n = a.size();
            // Reorders the input by bit-reversed index, which lets the butterflies below work in
            // place. j counts in reversed binary: for n = 8, i = 1 pairs with j = 4 and i = 3 with
            // j = 6. Swapping only when i < j keeps a pair from being swapped back.
            for (size_t i = 1, j = 0; i < n; ++i)
            {
                size_t bit = n >> 1;
                for (; (j & bit) != 0; bit >>= 1)
                    j ^= bit;
                j ^= bit;
                if (i < j)
                    std::swap (a[i], a[j]);
            }
            // Each pass joins neighbouring transforms of length / 2 into one of length. The
            // twiddle factor is computed afresh from its angle, so rounding does not build up as
            // it would in a running product.
            for (size_t length = 2; length <= n; length <<= 1)
            {
                const double angle = -2.0 * kPi / static_cast<double> (length);
                for (size_t i = 0; i < n; i += length)
                    for (size_t k = 0; k < length / 2; ++k)
                    {
                        const std::complex<double> w (std::cos (angle * static_cast<double> (k)), std::sin (angle * static_cast<double> (k)));
                        const auto u = a[i + k];
                        const auto v = a[i + k + length / 2] * w;
                        a[i + k] = u + v;
                        a[i + k + length / 2] = u - v;
                    }
            }
        }

        // The 16-times interpolator: phase p (1..15) reads x at n + p/16 as the
        // dot product of x[n - kHalf + 1 .. n + kHalf] with its taps.
        constexpr int kFinePhases = 16;
        constexpr int kHalf = 64;
        constexpr int kTaps = 2 * kHalf;

        struct FineKernel
        {
            std::array<std::array<float, kTaps>, kFinePhases> taps {};

            FineKernel()
            {
                constexpr double kBeta = 12.0;
                // Phase 0 is the sample itself and has no taps. Starting at 1 also keeps t off the
                // whole numbers, so the sinc never divides zero by zero. t stays between -64 and
                // 64, which keeps t / kHalf inside the Kaiser window.
                for (int p = 1; p < kFinePhases; ++p)
                    for (int k = 0; k < kTaps; ++k)
                    {
                        // Tap k multiplies x[n + k - kHalf + 1], at distance t from the read point.
                        const double t = static_cast<double> (p) / kFinePhases - (k - kHalf + 1);
                        const double sinc = std::sin (kPi * t) / (kPi * t);
                        taps[static_cast<size_t> (p)][static_cast<size_t> (k)] = static_cast<float> (sinc * kaiser (t / kHalf, kBeta));
                    }
            }
        };

        const FineKernel& fineKernel()
        {
            static const FineKernel kernel;
            return kernel;
        }

        // Eight partial sums, so that the compiler vectorises the dot product.
        float dot (const float* x, const float* taps)
        {
            // Floating-point addition may not be reordered by default, so the eight independent
            // sums have to be spelled out. kTaps must stay a multiple of 8, or the inner loop
            // would read past the taps.
            std::array<float, 8> partial {};
            for (int k = 0; k < kTaps; k += 8)
                for (int l = 0; l < 8; ++l)
                    partial[static_cast<size_t> (l)] += x[k + l] * taps[k + l];
            float sum = 0.0f;
            for (float p : partial)
                sum += p;
            return sum;
        }

        // Returns a new meter already fed with the interleaved samples from start on. The caller
        // owns it and must pass it to ebur128_destroy. The rate is cut to whole hertz.
        ebur128_state* meterFor (const Channels& channels, double rate, int mode, size_t start)
        {
            if (channels.empty())
                throw std::invalid_argument ("no channels");
            auto* state = ebur128_init (static_cast<unsigned> (channels.size()), static_cast<unsigned long> (rate), mode);
            // The first channel sets the length, so the others must be at least as long. A start
            // at or past the end feeds no frames.
            const size_t frames = channels[0].size() > start ? channels[0].size() - start : 0;
            std::vector<float> interleaved (frames * channels.size());
            for (size_t i = 0; i < frames; ++i)
                for (size_t c = 0; c < channels.size(); ++c)
                    interleaved[i * channels.size() + c] = channels[c][start + i];
            ebur128_add_frames_float (state, interleaved.data(), frames);
            return state;
        }
    }

    double toDb (double linear)
    {
        // Takes an amplitude, not a power: 0.5 gives about -6.02 dB. Zero gives minus infinity
        // rather than reaching the logarithm.
        return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
    }

    namespace
    {
        // Power spectrum of kDistortionWindow samples from start under the Kaiser window.
        std::vector<double> powerSpectrum (const std::vector<float>& x, size_t start)
        {
            // Must be a power of two, since fft halves its way through the length.
            const size_t n = kDistortionWindow;
            if (x.size() < start + n)
                throw std::invalid_argument ("signal too short for the distortion window");

            std::vector<std::complex<double>> spectrum (n);
            for (size_t i = 0; i < n; ++i)
            {
                const double u = 2.0 * static_cast<double> (i) / static_cast<double> (n - 1) - 1.0;
                spectrum[i] = static_cast<double> (x[start + i]) * kaiser (u, 20.0);
            }
            fft (spectrum);

            // A real signal's spectrum is mirrored, so the lower half is enough. Entry k lies at k
            // * rate / n Hz.
            std::vector<double> power (n / 2);
            for (size_t k = 0; k < n / 2; ++k)
                power[k] = std::norm (spectrum[k]);
            return power;
        }

        // The power of a full-scale sine in one line of powerSpectrum.
        double fullScaleLinePower()
        {
            // Measured by sending a 1000 Hz sine of amplitude 1 through powerSpectrum itself, so
            // the reference carries the same window gain and FFT scaling as the signals compared
            // with it. The window spreads the sine over several entries, hence the sum over 10 Hz
            // to either side.
            static const double power = [] {
                const size_t n = kDistortionWindow;
                std::vector<float> tone (n);
                for (size_t i = 0; i < n; ++i)
                    tone[i] = static_cast<float> (std::sin (2.0 * kPi * 1000.0 * static_cast<double> (i) / 48000.0));
                const auto spectrum = powerSpectrum (tone, 0);
                double sum = 0.0;
                for (size_t k = 1; k < spectrum.size(); ++k)
                    if (std::fabs (static_cast<double> (k) * 48000.0 / static_cast<double> (n) - 1000.0) <= 10.0)
                        sum += spectrum[k];
                return sum;
            }();
            return power;
        }
    }

    double distortionDb (const std::vector<float>& x, double rate, size_t start, const std::vector<double>& fundamentals)
    {
        const auto power = powerSpectrum (x, start);
        const double binHz = rate / static_cast<double> (kDistortionWindow);
        double fundamental = 0.0, residual = 0.0;
        // Entry 0, the constant offset, counts neither as signal nor as distortion.
        for (size_t k = 1; k < power.size(); ++k)
        {
            const double f = static_cast<double> (k) * binHz;
            // With a fundamental at 1000 Hz, an entry at 1015 Hz counts as fundamental and the
            // harmonic at 2000 Hz as residual; one at 25000 Hz is dropped. The fundamental is
            // tested first, so its skirt never enters the residual.
            const bool nearFundamental = std::any_of (fundamentals.begin(), fundamentals.end(),
                                                      [f] (double f0) { return std::fabs (f - f0) <= 20.0; });
            if (nearFundamental)
                fundamental += power[k];
            else if (f >= 20.0 && f <= 20000.0)
                residual += power[k];
        }
        // A ratio of powers, hence the factor 10: a residual of 1 % in amplitude is 0.0001 in
        // power and reads -40 dB. The lower bound keeps the logarithm finite when there is no
        // residual.
        return 10.0 * std::log10 (std::max (residual, 1e-300) / fundamental);
    }

    std::vector<double> lineLevelsDb (const std::vector<float>& x, double rate, size_t start, const std::vector<double>& frequencies)
    {
        const auto power = powerSpectrum (x, start);
        const double binHz = rate / static_cast<double> (kDistortionWindow);
        std::vector<double> levels;
        for (double frequency : frequencies)
        {
            // Sums the same 10 Hz to either side as the reference does. Frequencies less than 20
            // Hz apart therefore share entries, and each level then includes part of the other
            // line.
            double sum = 0.0;
            for (size_t k = 1; k < power.size(); ++k)
                if (std::fabs (static_cast<double> (k) * binHz - frequency) <= 10.0)
                    sum += power[k];
            levels.push_back (10.0 * std::log10 (std::max (sum, 1e-300) / fullScaleLinePower()));
        }
        return levels;
    }

    Spread crestHeightsDb (const std::vector<float>& x, size_t start, size_t end)
    {
        end = std::min (end, x.size());
        float largest = 0.0f;
        for (size_t i = start; i < end; ++i)
            largest = std::max (largest, std::fabs (x[i]));
        // Crests more than 60 dB below the largest sample are left out, so that residue near
        // silence does not set the lowest figure.
        const float floor = largest * 1e-3f;

        std::vector<double> crests;
        // Both neighbours are read, so the first and last samples of the signal cannot be crests.
        // When start is above 0, the sample before it serves as a neighbour.
        for (size_t i = std::max<size_t> (start, 1); i + 1 < end; ++i)
        {
            const float here = std::fabs (x[i]);
            // Strict on the left and not on the right, so a crest of two equal samples counts
            // once: in 0.5, 0.8, 0.8, 0.5 only the first 0.8 passes.
            if (here > std::fabs (x[i - 1]) && here >= std::fabs (x[i + 1]) && here > floor)
                crests.push_back (toDb (here));
        }
        if (crests.empty())
            return {};

        std::sort (crests.begin(), crests.end());
        // Lowest, middle and highest; with an even count the middle is the upper of the two.
        return { crests.front(), crests[crests.size() / 2], crests.back() };
    }

    std::vector<float> fineReading (const std::vector<float>& x)
    {
        const auto& kernel = fineKernel();
        // Zeros on both sides let the window hang over the start of the signal without a bounds
        // test in the loop.
        std::vector<float> padded (x.size() + 2 * kTaps, 0.0f);
        std::copy (x.begin(), x.end(), padded.begin() + kTaps);

        // What follows the last samples is unknown, and a cut there rings.
        const size_t end = x.size() > size_t { kHalf } ? x.size() - size_t { kHalf } : 0;
        // Sixteen readings per input sample, without the last 64 samples: 1000 samples give 936 *
        // 16 = 14976 readings, and 64 or fewer give none.
        std::vector<float> reading (kFinePhases * end);
        for (size_t n = 0; n < end; ++n)
        {
            // Points at x[n - 63], the sample that tap 0 belongs to; this offset must match the
            // distance t in FineKernel.
            const float* window = padded.data() + kTaps + n - kHalf + 1;
            reading[kFinePhases * n] = x[n];
            for (int p = 1; p < kFinePhases; ++p)
                reading[kFinePhases * n + static_cast<size_t> (p)] = dot (window, kernel.taps[static_cast<size_t> (p)].data());
        }
        return reading;
    }

    double finePeak (const std::vector<float>& x, size_t start)
    {
        const auto reading = fineReading (x);
        double best = 0.0;
        // start counts input samples, while i counts sixteenths of a sample.
        for (size_t i = kFinePhases * start; i < reading.size(); ++i)
        {
            best = std::max (best, std::fabs (static_cast<double> (reading[i])));
            // Each crest of the grid refined by a parabola through it and its neighbours.
            if (i < kFinePhases * start + 1 || i + 1 >= reading.size())
                continue;
            const double before = reading[i - 1], here = reading[i], after = reading[i + 1];
            if (std::fabs (here) >= std::fabs (before) && std::fabs (here) >= std::fabs (after))
            {
                // For 0.8, 1.0, 0.9 the curvature is -0.3 and the offset 0.167 steps towards the
                // larger neighbour, which gives a peak of 1.0042. Signed values are used
                // throughout, so a trough works the same way. Zero curvature means three equal
                // readings, already counted above.
                const double curvature = before - 2.0 * here + after;
                if (curvature != 0.0)
                {
                    const double offset = std::clamp (0.5 * (before - after) / curvature, -1.0, 1.0);
                    best = std::max (best, std::fabs (here - 0.25 * (before - after) * offset));
                }
            }
        }
        return best;
    }

    double finePeak (const Channels& channels, size_t start)
    {
        double best = 0.0;
        for (const auto& channel : channels)
            best = std::max (best, finePeak (channel, start));
        return best;
    }

    double bs1770TruePeak (const Channels& channels, double rate, size_t start)
    {
        // The result is linear, as in finePeak, and is the largest over the channels.
        auto* state = meterFor (channels, rate, EBUR128_MODE_TRUE_PEAK, start);
        double best = 0.0;
        for (unsigned c = 0; c < channels.size(); ++c)
        {
            double peak = 0.0;
            ebur128_true_peak (state, c, &peak);
            best = std::max (best, peak);
        }
        ebur128_destroy (&state);
        return best;
    }

    double integratedLoudness (const Channels& channels, double rate, size_t start)
    {
        auto* state = meterFor (channels, rate, EBUR128_MODE_I, start);
        // Stands as the result if the call stores no loudness.
        double lufs = -HUGE_VAL;
        ebur128_loudness_global (state, &lufs);
        ebur128_destroy (&state);
        return lufs;
    }

    double largestLevelDifferenceDb (const std::vector<float>& a, const std::vector<float>& b, size_t start, size_t window)
    {
        double largest = 0.0;
        const size_t end = std::min (a.size(), b.size());
        // Windows follow one another without overlap, and a remainder shorter than window is
        // ignored. window must be above 0, since it is also the step of the loop.
        for (size_t from = start; from + window <= end; from += window)
        {
            double ea = 0.0, eb = 0.0;
            for (size_t i = from; i < from + window; ++i)
            {
                ea += static_cast<double> (a[i]) * a[i];
                eb += static_cast<double> (b[i]) * b[i];
            }
            // Also catches windows silent in both signals, where the ratio would be 0 / 0. Silence
            // in just one of them is an infinite difference, returned at once.
            if (ea == eb)
                continue;
            if (ea == 0.0 || eb == 0.0)
                return std::numeric_limits<double>::infinity();
            largest = std::max (largest, std::fabs (10.0 * std::log10 (ea / eb)));
        }
        return largest;
    }

    namespace
    {
        // A second-order Butterworth low-pass (bilinear, prewarped), run forwards
        // and then backwards over x.
        std::vector<double> lowPassBothWays (std::vector<double> x, double cutoff, double rate)
        {
            // The backward run cancels the phase shift of the forward one, so the result stays
            // aligned with x; the attenuation applies twice, about 6 dB at the cutoff. The cutoff
            // must lie below half the rate.
            const double w0 = 2.0 * kPi * cutoff / rate;
            const double alpha = std::sin (w0) / std::sqrt (2.0);
            const double a0 = 1.0 + alpha;
            const double b0 = (1.0 - std::cos (w0)) / 2.0 / a0, b1 = 2.0 * b0, b2 = b0;
            const double a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;
            const auto run = [&] (auto begin, auto end) {
                double z1 = 0.0, z2 = 0.0;
                for (auto it = begin; it != end; ++it)
                {
                    // z1 takes the old z2, so it is updated first, and the sample is overwritten
                    // last because both states still need the input.
                    const double y = b0 * *it + z1;
                    z1 = b1 * *it - a1 * y + z2;
                    z2 = b2 * *it - a2 * y;
                    *it = y;
                }
            };
            run (x.begin(), x.end());
            run (x.rbegin(), x.rend());
            return x;
        }

        std::vector<double> movingAverage (const std::vector<double>& x, size_t length)
        {
            // Running totals make each average one subtraction, whatever the length. The window
            // shrinks at the ends and is divided by its real count: with length 4, an inner sample
            // averages 5 values and the first one 3.
            std::vector<double> sum (x.size() + 1, 0.0), out (x.size());
            for (size_t i = 0; i < x.size(); ++i)
                sum[i + 1] = sum[i] + x[i];
            for (size_t i = 0; i < x.size(); ++i)
            {
                const size_t from = i >= length / 2 ? i - length / 2 : 0, to = std::min (x.size(), i + length / 2 + 1);
                out[i] = (sum[to] - sum[from]) / static_cast<double> (to - from);
            }
            return out;
        }
    }

    double gainModulationDb (const Channels& in, const Channels& out, double rate, size_t start, size_t end)
    {
        double residual = 0.0, total = 0.0;
        // out needs at least as many channels as in; the residuals of all channels are pooled into
        // one figure.
        for (size_t c = 0; c < in.size(); ++c)
        {
            const auto& x = in[c];
            const auto& y = out[c];
            const size_t n = std::min (x.size(), y.size());
            std::vector<double> xy (n), xx (n);
            double power = 0.0;
            for (size_t i = 0; i < n; ++i)
            {
                xy[i] = static_cast<double> (x[i]) * static_cast<double> (y[i]);
                xx[i] = static_cast<double> (x[i]) * static_cast<double> (x[i]);
                power += xx[i];
            }
            // The ratio of these two is the least-squares gain from x to y around each sample,
            // following only changes slower than about 20 Hz. A steady gain of 0.5 gives g = 0.5
            // and almost no residual; faster gain movement and added distortion stay in it.
            const auto smoothXy = lowPassBothWays (xy, 20.0, rate);
            const auto smoothXx = lowPassBothWays (xx, 20.0, rate);
            const auto floor = movingAverage (xx, static_cast<size_t> (0.05 * rate));
            const double tiny = 1e-12 * power / static_cast<double> (std::max<size_t> (n, 1)) + 1e-30;
            for (size_t i = start; i < std::min (end, n); ++i)
            {
                // The low-pass can undershoot after a loud passage, so the smoothed power may come
                // near zero or below it. Half the 50 ms average bounds it from below, and tiny
                // keeps digital silence from dividing by zero.
                const double g = smoothXy[i] / std::max (smoothXx[i], 0.5 * floor[i] + tiny);
                const double r = static_cast<double> (y[i]) - g * static_cast<double> (x[i]);
                residual += r * r;
                total += static_cast<double> (y[i]) * static_cast<double> (y[i]);
            }
        }
        // The added 1e-30 makes a perfect match read -300 dB instead of minus infinity.
        return 10.0 * std::log10 (residual / std::max (total, 1e-300) + 1e-30);
    }

    double clickPeakDb (const std::vector<float>& x, double rate, double cutoff, size_t start, size_t end)
    {
        // Four second-order sections with the Butterworth poles' Q.
        std::vector<double> y (x.begin(), x.end());
        // Together the sections form an eighth-order high-pass, which removes the programme below
        // the cutoff and leaves the abrupt steps. The cutoff must lie below half the rate.
        const double w0 = 2.0 * kPi * cutoff / rate;
        for (int k = 0; k < 4; ++k)
        {
            const double q = 1.0 / (2.0 * std::cos (kPi * (2.0 * k + 1.0) / 16.0));
            const double alpha = std::sin (w0) / (2.0 * q), a0 = 1.0 + alpha;
            const double b0 = (1.0 + std::cos (w0)) / 2.0 / a0, b1 = -2.0 * b0, b2 = b0;
            const double a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;
            double z1 = 0.0, z2 = 0.0;
            // Each section filters in place and feeds the next. Filtering covers the signal from
            // its first sample, so the onset's ringing can die away before start.
            for (auto& v : y)
            {
                const double out = b0 * v + z1;
                z1 = b1 * v - a1 * out + z2;
                z2 = b2 * v - a2 * out;
                v = out;
            }
        }
        double peak = 0.0;
        // An empty range leaves the peak at 0, which toDb turns into minus infinity.
        for (size_t i = start; i < std::min (end, y.size()); ++i)
            peak = std::max (peak, std::fabs (y[i]));
        return toDb (peak);
    }
}
