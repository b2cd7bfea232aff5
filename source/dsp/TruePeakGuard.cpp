#include "dsp/TruePeakGuard.h"

#include "dsp/TruePeakReading.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lsp::dspu
{
    namespace
    {
        constexpr double kPi = 3.14159265358979323846;
        constexpr size_t kFineTaps = 2 * TruePeakGuard::kReadHalf;
        constexpr size_t kFinePhases = 8;
        // BS.1770's reading, as libebur128 takes it: four phases of 12 taps
        // below 96 kHz, the midpoint by 24 taps below 192 kHz.
        constexpr size_t kShortHalf = lsp::generic::kTruePeakShortHalf;
        constexpr size_t kShortTaps = 2 * kShortHalf;
        constexpr size_t kShortPhases = 4;
        constexpr size_t kHalfwayHalf = 2 * kShortHalf;
        constexpr size_t kHalfwayTaps = 2 * kHalfwayHalf;

        // taps[p][k] multiplies the sample k - half + 1 places from the one
        // before the read point p / phases.
        template <size_t Taps, size_t Phases>
        struct Kernel
        {
            std::array<std::array<float, Taps>, Phases> taps {};

            template <typename Tap>
            explicit Kernel (Tap tap)
            {
                constexpr auto half = static_cast<double> (Taps / 2);
                for (size_t p = 1; p < Phases; ++p)
                    for (size_t k = 0; k < Taps; ++k)
                        taps[p][k] = static_cast<float> (tap (static_cast<double> (p) / Phases - (static_cast<double> (k) - half + 1.0)));
            }
        };

        // The fine reading: 128 taps, Kaiser beta 12, flat within 1e-5 to 0.47 of the rate.
        const Kernel<kFineTaps, kFinePhases> fineKernel ([] (double t) {
            return lsp::generic::kaiser_sinc_tap (t, static_cast<double> (TruePeakGuard::kReadHalf), 12.0);
        });
        const Kernel<kShortTaps, kShortPhases> shortKernel ([] (double t) { return lsp::generic::bs1770_tap (t, 4); });
        const Kernel<kHalfwayTaps, 2> halfwayKernel ([] (double t) { return lsp::generic::bs1770_tap (t, 2); });

        // Eight or four lanes at a time, which the compiler keeps in vector registers.
        template <size_t Taps>
        float dot (const float* x, const std::array<float, Taps>& taps) noexcept
        {
            constexpr size_t lanes = Taps % 8 == 0 ? 8 : 4;
            static_assert (Taps % lanes == 0);
            float sums[lanes] {};
            for (size_t k = 0; k < Taps; k += lanes)
                for (size_t l = 0; l < lanes; ++l)
                    sums[l] += x[k + l] * taps[k + l];
            float total = 0.0f;
            for (size_t l = 0; l < lanes; ++l)
                total += sums[l];
            return total;
        }

        // The largest magnitude of points[1 .. count], each crest (a point no
        // smaller than its neighbours) refined by the parabola through it and them.
        float crest_of (const float* points, size_t count) noexcept
        {
            float best = 0.0f;
            for (size_t i = 1; i <= count; ++i)
            {
                const float before = points[i - 1], at = points[i], after = points[i + 1];
                best = std::max (best, std::fabs (at));
                if (std::fabs (at) < std::fabs (before) || std::fabs (at) < std::fabs (after))
                    continue;
                const float curvature = before - 2.0f * at + after;
                if (curvature != 0.0f)
                {
                    const float offset = std::clamp (0.5f * (before - after) / curvature, -1.0f, 1.0f);
                    best = std::max (best, std::fabs (at - 0.25f * (before - after) * offset));
                }
            }
            return best;
        }

    }

    void TruePeakGuard::init (size_t maxReadingDelay)
    {
        reading_delay.init (maxReadingDelay);
        clear();
    }

    void TruePeakGuard::set_sample_rate (double sampleRate) noexcept
    {
        meter_factor = lsp::generic::bs1770_factor (sampleRate);
    }

    void TruePeakGuard::set_reading_delay (size_t samples) noexcept
    {
        reading_delay.set_delay (samples);
    }

    // The ceiling each of the next n samples came with.
    void TruePeakGuard::fill_thresholds (float* dst, size_t n) noexcept
    {
        if (ceilings.still_from (position))
            std::fill (dst, dst + n, ceilings.at (position));
        else
            for (size_t i = 0; i < n; ++i)
                dst[i] = ceilings.at (position + static_cast<int64_t> (i));
        ceilings.forget (position + static_cast<int64_t> (n));
    }

    void TruePeakGuard::clear (size_t dropped) noexcept
    {
        audible_from = static_cast<int64_t> (dropped);
        for (auto& channel : audio)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
        std::fill (std::begin (predicted), std::end (predicted), 0.0f);
        std::fill (std::begin (gains), std::end (gains), 1.0f);
        std::fill (std::begin (dips), std::end (dips), 1.0f);
        reading_delay.clear();
        last_reading = 0.0f;
        position = 0;
        ceilings.reset (ceilings.at (0));
        std::fill (std::begin (thresholds), std::end (thresholds), ceilings.at (0));
        base = -static_cast<int64_t> (kHistory);
    }

    // The output's reading between the sample at `at` and the next, with the
    // dips made so far: eight points refined at their crests, and the short
    // interpolator's four.
    float TruePeakGuard::fine_reading (int64_t at) const noexcept
    {
        float best = 0.0f;
        for (size_t c = 0; c < channel_count; ++c)
        {
            // The samples from at - kReadHalf to at + kReadHalf, as they will leave.
            float window[kFineTaps + 8] {};
            const int64_t first = at - static_cast<int64_t> (kReadHalf);
            const size_t from = index_of (first);
            const auto dropped = static_cast<size_t> (std::clamp<int64_t> (audible_from - first, 0, kFineTaps + 1));
            for (size_t k = dropped; k <= kFineTaps; ++k)
                window[k] = audio[c][from + k] * dips[from + k];
            const float* sample = window + kReadHalf;

            // The point before the sample, the sample, its seven between-points and the next sample.
            float points[kFinePhases + 2];
            points[0] = dot (window, fineKernel.taps[kFinePhases - 1]);
            points[1] = sample[0];
            for (size_t p = 1; p < kFinePhases; ++p)
                points[p + 1] = dot (window + 1, fineKernel.taps[p]);
            points[kFinePhases + 1] = sample[1];
            best = std::max (best, crest_of (points, kFinePhases));

            if (meter_factor == 4)
                for (size_t p = 1; p < kShortPhases; ++p)
                    best = std::max (best, std::fabs (dot (sample - kShortHalf + 1, shortKernel.taps[p])));
            else if (meter_factor == 2)
                best = std::max (best, std::fabs (dot (sample - kHalfwayHalf + 1, halfwayKernel.taps[1])));
        }
        return best;
    }

    // Lowers the guard's gain to factor at the two samples either side of the
    // crest between the sample at `at` and the next, and along a raised cosine
    // kDipHalf samples out from them.
    void TruePeakGuard::dip (int64_t at, float factor) noexcept
    {
        constexpr auto reach = static_cast<double> (kDipHalf + 1);
        for (int64_t k = at - static_cast<int64_t> (kDipHalf); k <= at + static_cast<int64_t> (kDipHalf) + 1; ++k)
        {
            const auto out = static_cast<double> (k < at ? at - k : std::max<int64_t> (k - at - 1, 0));
            const auto weight = static_cast<float> (0.5 + 0.5 * std::cos (kPi * out / reach));
            float& gain = dips[index_of (k)];
            gain = std::min (gain, 1.0f - (1.0f - factor) * weight);
        }
    }

    // Dips the crest between the sample at `at` and the next until it reads
    // under the ceiling it came with; whether it needed any.
    bool TruePeakGuard::settle (int64_t at) noexcept
    {
        const float ceiling = thresholds[index_of (at)];
        const float target = ceiling * kTargetRatio;
        float reading = fine_reading (at);
        bool dipped = false;
        for (int repeat = 0; repeat < kRepeats && reading > ceiling * kTriggerRatio; ++repeat)
        {
            // Dips combine by the smaller gain: this one goes deeper than those
            // already around the crest by what still reads over.
            const float around = std::min (dips[index_of (at)], dips[index_of (at + 1)]);
            dip (at, around * target / reading);
            reading = fine_reading (at);
            dipped = true;
        }
        return dipped;
    }

    // A dip lowers the samples either side of its crest, and with them it can
    // lift the reading of a crest just before (the samples of the other sign
    // around it count against it): those are read again, while their own
    // dips can still reach every sample they need.
    void TruePeakGuard::guard (int64_t at) noexcept
    {
        // Where the limiter's gain is smooth, the output reads as the limited
        // sidechain does, less what the sidechain's reading misses (a few
        // tenths of a dB near the Nyquist frequency): only its crests within
        // kCandidateRatio of the ceiling can pass. Where the gain bends
        // sharply (a fast attack or release), its sidebands can lift the
        // output anywhere within kRoughCandidateRatio.
        const auto p = [this] (int64_t t) { return predicted[index_of (t)]; };
        const float here = std::max ({ p (at - 1), p (at), p (at + 1) });
        const float ceiling = thresholds[index_of (at)];
        if (here < ceiling * kRoughCandidateRatio)
            return;
        if (here < ceiling * kCandidateRatio || here < std::max ({ p (at - 3), p (at - 2), p (at + 2), p (at + 3) }))
        {
            const auto g = [this] (int64_t t) { return gains[index_of (t)]; };
            float bend = 0.0f;
            for (int64_t k = at - static_cast<int64_t> (kSmoothReach); k <= at + static_cast<int64_t> (kSmoothReach); ++k)
                bend = std::max (bend, std::fabs (g (k + 1) - 2.0f * g (k) + g (k - 1)));
            if (bend < kSmoothBend)
                return;
        }
        if (! settle (at))
            return;
        for (int64_t before = at - static_cast<int64_t> (kRecheck * (kDipHalf + 1)); before < at; ++before)
            settle (before);
    }

    void TruePeakGuard::process (float* const* channels, size_t numChannels, const float* const* readings, const float* gain, size_t count) noexcept
    {
        channel_count = std::min (numChannels, kMaxChannels);
        for (size_t done = 0; done < count; done += kChunk)
            process_chunk (channels, readings, gain, done, std::min (kChunk, count - done));
    }

    // A chunk at a time, in the order a sample at a time would take: the
    // samples come in, the crests whose reading window they complete are
    // guarded, and the samples no later dip can reach leave.
    void TruePeakGuard::process_chunk (float* const* channels, const float* const* readings, const float* gain, size_t offset, size_t n) noexcept
    {
        // The sidechain's largest reading of each sample's audio, delayed to meet
        // its gain, after the last one of the chunk before.
        float readingsAndLast[kChunk + 1];
        float* reading = readingsAndLast + 1;
        readingsAndLast[0] = last_reading;
        std::fill (reading, reading + n, 0.0f);
        for (size_t c = 0; c < channel_count; ++c)
        {
            const float* r = readings[c] + 4 * offset;
            for (size_t i = 0; i < n; ++i)
                reading[i] = std::max (reading[i], std::max (std::max (std::fabs (r[4 * i]), std::fabs (r[4 * i + 1])),
                                                             std::max (std::fabs (r[4 * i + 2]), std::fabs (r[4 * i + 3]))));
        }
        reading_delay.process (reading, reading, n);
        last_reading = reading[n - 1];

        const size_t now = kHistory;
        for (size_t c = 0; c < channel_count; ++c)
            std::copy (channels[c] + offset, channels[c] + offset + n, audio[c] + now);
        const float* g = gain + offset;
        for (size_t i = 0; i < n; ++i)
            predicted[now + i] = g[i] * std::max (reading[i], reading[static_cast<ptrdiff_t> (i) - 1]);
        std::copy (g, g + n, gains + now);
        std::fill (dips + now, dips + now + n, 1.0f);
        fill_thresholds (thresholds + now, n);

        // Most samples read far under the ceiling: find those that may not in one pass.
        const auto first = std::max<int64_t> (position - static_cast<int64_t> (kReadHalf), static_cast<int64_t> (kSmoothReach) + 1);
        const auto last = position + static_cast<int64_t> (n) - static_cast<int64_t> (kReadHalf);
        if (first < last)
        {
            const size_t from = index_of (first), count = static_cast<size_t> (last - first);
            bool near[kChunk];
            for (size_t k = 0; k < count; ++k)
            {
                const size_t j = from + k;
                near[k] = std::max (std::max (predicted[j - 1], predicted[j]), predicted[j + 1]) >= thresholds[j] * kRoughCandidateRatio;
            }
            for (size_t k = 0; k < count; ++k)
                if (near[k])
                    guard (first + static_cast<int64_t> (k));
        }

        const size_t out = now - kDelay;
        for (size_t c = 0; c < channel_count; ++c)
            for (size_t i = 0; i < n; ++i)
                channels[c][offset + i] = audio[c][out + i] * dips[out + i];

        // The newest kHistory samples move to the front for the next chunk.
        for (size_t c = 0; c < channel_count; ++c)
            std::copy (audio[c] + n, audio[c] + n + kHistory, audio[c]);
        for (float* array : { predicted, gains, dips, thresholds })
            std::copy (array + n, array + n + kHistory, array);
        position += static_cast<int64_t> (n);
        base += static_cast<int64_t> (n);
    }
}
