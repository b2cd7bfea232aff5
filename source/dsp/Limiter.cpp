#include "Limiter.h"

#include "ArrayCopy.h"
#include "DspRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace lsp::dspu
{
    namespace
    {
        constexpr size_t kMinRampSamples = 8;
        constexpr size_t kAlignFloats = 4; // 16 bytes
        constexpr size_t kNumModes = 12;

        enum Family : size_t { FamilyCubic = 0, FamilyExp = 1, FamilyLinear = 2 };
        enum Variant : size_t { VariantPointed = 0, VariantFlat = 1, VariantEarly = 2, VariantHeld = 3 };

        void fill (float* dst, float value, size_t count)
        {
            std::fill (dst, dst + count, value);
        }

        // Non-finite sidechain values become the largest finite magnitude: the
        // limiter then reduces hard around them instead of writing NaN into its
        // gain curve or looping forever on a peak it can never bring down.
        inline float finite_magnitude (float x) noexcept
        {
            constexpr float kLargest = std::numeric_limits<float>::max();
            const float mag = std::fabs (x);
            return mag <= kLargest ? mag : kLargest;
        }
    }

    void Limiter::init (size_t maxSampleRate, float maxLookaheadMs)
    {
        max_lookahead = static_cast<size_t> (static_cast<float> (maxSampleRate) * (maxLookaheadMs * 0.001f));

        // The longest patch spans A + R + 1 <= 3M + 1 samples; rounded up to keep alignment.
        const size_t gainLength = 12 * max_lookahead + kChunkSize;
        const size_t shapeLength = (3 * max_lookahead + 1 + kAlignFloats) & ~(kAlignFloats - 1);
        storage.reset (new float[gainLength + kChunkSize + shapeLength + kAlignFloats]);

        const auto address = reinterpret_cast<std::uintptr_t> (storage.get());
        const auto misalignment = (address / sizeof (float)) % kAlignFloats;
        gain_buffer = storage.get() + (misalignment == 0 ? 0 : kAlignFloats - misalignment);
        scratch = gain_buffer + gainLength;
        patch_shape = scratch + kChunkSize;

        fill (gain_buffer, 1.0f, gainLength);
        fill (scratch, 0.0f, kChunkSize);
        fill (patch_shape, 0.0f, shapeLength);
        update_block_peaks (0, kChunkSize, 0);
        peak_blocks_in_use = 0;
        // The shape table is sized here: tabulate it afresh.
        update_flags |= FlagTimes;

        head = 0;
        max_sample_rate = maxSampleRate;
        max_lookahead_ms = maxLookaheadMs;
    }

    size_t Limiter::samples_for (float ms, size_t rate) noexcept
    {
        return static_cast<size_t> (ms * 0.001f * static_cast<float> (rate));
    }

    void Limiter::set_sample_rate (size_t sr)
    {
        if (sr == sample_rate)
            return;

        sample_rate = sr;
        lookahead = std::min (samples_for (lookahead_ms, sample_rate), max_lookahead);
        update_flags |= FlagResetBuffer | FlagMode;
    }

    void Limiter::set_threshold (float gain, bool immediate)
    {
        if (gain == requested_threshold)
            return;

        requested_threshold = gain;
        if (immediate)
            threshold = gain;
        update_flags |= FlagThreshold;
    }

    void Limiter::set_lookahead (float ms)
    {
        ms = std::min (ms, max_lookahead_ms);
        if (ms == lookahead_ms)
            return;

        lookahead_ms = ms;
        lookahead = std::min (samples_for (lookahead_ms, sample_rate), max_lookahead);
        update_flags |= FlagLookahead;
    }

    void Limiter::set_attack (float ms)
    {
        if (ms == attack_ms)
            return;

        attack_ms = ms;
        update_flags |= FlagTimes;
    }

    void Limiter::set_release (float ms)
    {
        if (ms == release_ms)
            return;

        release_ms = ms;
        update_flags |= FlagTimes;
    }

    void Limiter::set_mode (LimiterMode m)
    {
        // An unknown mode would leave the reduction loop without a patch to apply.
        if (m >= kNumModes || m == mode)
            return;

        mode = m;
        update_flags |= FlagMode;
    }

    void Limiter::update_settings()
    {
        if (update_flags == 0)
            return;

        if ((update_flags & FlagResetBuffer) != 0 && gain_buffer != nullptr)
            fill (gain_buffer + head, 1.0f, 3 * max_lookahead + kChunkSize);

        // A change of lookahead or rate always reaches this sample count, whatever raised the flags.
        lookahead = std::min (samples_for (lookahead_ms, sample_rate), max_lookahead);

        if ((update_flags & FlagThreshold) != 0 && threshold > requested_threshold && gain_buffer != nullptr)
        {
            // Gains already computed but not yet output must obey the lower threshold too.
            const float ratio = requested_threshold / threshold;
            float* gains = gain_buffer + head;
            for (size_t k = 0; k < max_lookahead; ++k)
                gains[k] *= ratio;
        }
        threshold = requested_threshold;

        if ((update_flags & FlagMode) != 0)
        {
            attack_len = plateau_end = release_end = peak_offset = 0;
            std::fill (std::begin (attack_shape), std::end (attack_shape), 0.0f);
            std::fill (std::begin (release_shape), std::end (release_shape), 0.0f);
        }

        const size_t att = samples_for (attack_ms, sample_rate);
        const size_t rel = samples_for (release_ms, sample_rate);
        const auto A = static_cast<int32_t> (std::max (kMinRampSamples, std::min (att, lookahead)));
        const auto R = static_cast<int32_t> (std::max (kMinRampSamples, std::min (rel, 2 * lookahead)));

        switch (mode % 4)
        {
            case VariantPointed: attack_len = A;     plateau_end = A;         break;
            case VariantFlat:    attack_len = A / 2; plateau_end = A + R / 2; break;
            case VariantEarly:   attack_len = A / 2; plateau_end = A;         break;
            case VariantHeld:    attack_len = A;     plateau_end = A + R / 2; break;
            default: break;
        }
        peak_offset = A;
        release_end = A + R + 1;

        compute_shapes (mode / 4);
        tabulate_patch_shape();

        update_flags = 0;
    }

    // attack_shape / release_shape hold, by family:
    //   cubic:       polynomial coefficients c0..c3 in the patch index i;
    //   exponential: offset, scale and rate of scale * exp(rate * i) + offset;
    //   linear:      offset and slope of slope * i + offset.
    void Limiter::compute_shapes (size_t family)
    {
        const double a = attack_len;
        const double p = plateau_end;
        const double e = release_end;

        switch (family)
        {
            case FamilyCubic:
            {
                // P(i) = 3t^2 - 2t^3 with t = (i + 1) / (a + 1), expanded in i.
                const double s = 1.0 / (a + 1.0);
                const double s2 = s * s;
                const double s3 = s2 * s;
                attack_shape[0] = static_cast<float> (3.0 * s2 - 2.0 * s3);
                attack_shape[1] = static_cast<float> (6.0 * s2 - 6.0 * s3);
                attack_shape[2] = static_cast<float> (3.0 * s2 - 6.0 * s3);
                attack_shape[3] = static_cast<float> (-2.0 * s3);

                // Q(i) = 1 - (3u^2 - 2u^3) with u = (i - p) / (e - p), expanded in i.
                const double r = 1.0 / (e - p);
                const double r2 = r * r;
                const double r3 = r2 * r;
                release_shape[0] = static_cast<float> (1.0 - 3.0 * r2 * p * p - 2.0 * r3 * p * p * p);
                release_shape[1] = static_cast<float> (6.0 * r2 * p + 6.0 * r3 * p * p);
                release_shape[2] = static_cast<float> (-3.0 * r2 - 6.0 * r3 * p);
                release_shape[3] = static_cast<float> (2.0 * r3);
                break;
            }

            case FamilyExp:
            {
                // The rates use the full attack and release lengths even when the
                // variant halves the ramp.
                const double ka = 2.0 / peak_offset;
                const double E = std::exp (-ka * (a + 1.0));
                const double c0 = -E / (1.0 - E);
                const double c1 = -c0 / std::exp (-ka);
                attack_shape[0] = static_cast<float> (c0);
                attack_shape[1] = static_cast<float> (c1);
                attack_shape[2] = static_cast<float> (ka);

                const double R = release_end - peak_offset - 1;
                const double kr = 2.0 / R;
                const double F = std::exp (kr * (p - e));
                const double d0 = 1.0 / (1.0 - F);
                // Taken from the ramp's start p, so that the exponential cannot overflow.
                const double d1 = 1.0 - d0;
                release_shape[0] = static_cast<float> (d0);
                release_shape[1] = static_cast<float> (d1);
                release_shape[2] = static_cast<float> (kr);
                break;
            }

            case FamilyLinear:
            {
                const double k = 1.0 / (a + 1.0);
                attack_shape[0] = static_cast<float> (k);
                attack_shape[1] = static_cast<float> (k);

                const double kr = -1.0 / (e - p);
                release_shape[0] = static_cast<float> (1.0 - kr * p);
                release_shape[1] = static_cast<float> (kr);
                break;
            }

            default:
                break;
        }
    }

    // S(i) over the whole patch, evaluated exactly as a per-sample evaluation
    // would, so that patching by table gives the same bits.
    void Limiter::tabulate_patch_shape()
    {
        if (patch_shape == nullptr)
            return;

        const int32_t a = attack_len;
        const int32_t p = plateau_end;
        const int32_t e = std::min (release_end, static_cast<int32_t> (3 * max_lookahead + 1));
        const float* as = attack_shape;
        const float* rs = release_shape;
        float* shape = patch_shape;

        switch (mode / 4)
        {
            case FamilyCubic:
                for (int32_t i = 0; i < a; ++i)
                {
                    const auto x = static_cast<float> (i);
                    shape[i] = ((as[3] * x + as[2]) * x + as[1]) * x + as[0];
                }
                for (int32_t i = p; i < e; ++i)
                {
                    const auto x = static_cast<float> (i);
                    shape[i] = ((rs[3] * x + rs[2]) * x + rs[1]) * x + rs[0];
                }
                break;
            case FamilyExp:
                for (int32_t i = 0; i < a; ++i)
                    shape[i] = as[1] * std::exp (as[2] * static_cast<float> (i)) + as[0];
                for (int32_t i = p; i < e; ++i)
                    shape[i] = rs[1] * std::exp (rs[2] * static_cast<float> (i - p)) + rs[0];
                break;
            case FamilyLinear:
                for (int32_t i = 0; i < a; ++i)
                    shape[i] = as[1] * static_cast<float> (i) + as[0];
                for (int32_t i = p; i < e; ++i)
                    shape[i] = rs[1] * static_cast<float> (i) + rs[0];
                break;
            default:
                break;
        }

        for (int32_t i = a; i < p; ++i)
            shape[i] = 1.0f;
    }

    void Limiter::apply_patch (float* start, float v)
    {
        // On the plateau S = 1, and 1 * -v + 1 rounds exactly as 1 - v. Against
        // a peak near the largest float v rounds to 1, where an S rounded just
        // above 1 would make the factor negative: it stops at 0.
        const float nv = -v;
        const float* shape = patch_shape;
        const int32_t e = release_end;
        for (int32_t i = 0; i < e; ++i)
            start[i] *= std::max (shape[i] * nv + 1.0f, 0.0f);
    }

    void Limiter::measure (const float* window, const float* sidechain, size_t from, size_t to)
    {
        // Patches can leave a gain a rounding step above 1, which would carry a
        // peak near the largest float to infinity.
        constexpr float kLargest = std::numeric_limits<float>::max();
        for (size_t k = from; k < to; ++k)
            scratch[k] = std::min (finite_magnitude (sidechain[k]) * window[k], kLargest);
    }

    // Recomputes the peak of every block that [from, to) touches, then replays
    // the tournament above them. Blocks past the chunk's end never win.
    void Limiter::update_block_peaks (size_t from, size_t to, size_t n)
    {
        const size_t firstBlock = from / kPeakBlockSize;
        const size_t lastBlock = (to - 1) / kPeakBlockSize;
        for (size_t b = firstBlock; b <= lastBlock; ++b)
        {
            const size_t begin = b * kPeakBlockSize;
            const size_t end = std::min (begin + kPeakBlockSize, n);
            if (begin >= n)
            {
                block_peak[b] = -1.0f;
                block_peak_at[b] = 0;
                continue;
            }
            size_t at = begin;
            float best = scratch[begin];
            for (size_t k = begin + 1; k < end; ++k)
            {
                if (scratch[k] > best)
                {
                    best = scratch[k];
                    at = k;
                }
            }
            block_peak[b] = best;
            block_peak_at[b] = static_cast<uint32_t> (at);
        }

        // On equal peaks the left (earlier) block wins, as a plain scan would choose.
        for (size_t b = firstBlock; b <= lastBlock; ++b)
            peak_tree[kPeakBlocks + b] = static_cast<uint16_t> (b);
        for (size_t lo = (kPeakBlocks + firstBlock) / 2, hi = (kPeakBlocks + lastBlock) / 2; lo >= 1; lo /= 2, hi /= 2)
        {
            for (size_t node = lo; node <= hi; ++node)
            {
                const uint16_t left = peak_tree[2 * node];
                const uint16_t right = peak_tree[2 * node + 1];
                peak_tree[node] = block_peak[right] > block_peak[left] ? right : left;
            }
        }
    }

    size_t Limiter::find_peak() const noexcept
    {
        return block_peak_at[peak_tree[1]];
    }

    void Limiter::process_chunk (float* gain, const float* sidechain, size_t n)
    {
        const size_t M = max_lookahead;
        float* window = gain_buffer + head + M;

        fill (window + 3 * M, 1.0f, n);
        measure (window, sidechain, 0, n);
        // Blocks the previous chunk filled and this one does not must read empty again.
        update_block_peaks (0, std::max (n, peak_blocks_in_use * kPeakBlockSize), n);
        peak_blocks_in_use = (n + kPeakBlockSize - 1) / kPeakBlockSize;
        size_t m = find_peak();

        size_t patches = 0;
        float targetFactor = 1.0f;
        while (scratch[m] > threshold)
        {
            const float x = scratch[m];
            const float target = threshold * targetFactor - kTargetMargin;
            const float v = (x - target) / x;

            const auto start = static_cast<std::ptrdiff_t> (m) - peak_offset;
            apply_patch (window + start, v);

            // Dense peaks interact; aiming a little lower keeps the loop short.
            if (++patches % kPatchesPerTargetStep == 0)
                targetFactor *= kTargetStepFactor;

            // Only the patched span of the chunk changed.
            const auto from = static_cast<size_t> (std::max<std::ptrdiff_t> (start, 0));
            const auto to = static_cast<size_t> (std::min<std::ptrdiff_t> (start + release_end, static_cast<std::ptrdiff_t> (n)));
            measure (window, sidechain, from, to);
            update_block_peaks (from, to, n);
            m = find_peak();
        }

        lsp::dsp::copy (gain, window - lookahead, n);

        head += n;
        if (head >= 8 * M)
        {
            lsp::generic::move (gain_buffer, gain_buffer + head, 4 * M);
            head = 0;
        }
    }

    void Limiter::process (float* gain, const float* sidechain, size_t count)
    {
        update_settings();

        while (count > 0)
        {
            const size_t n = std::min (count, kChunkSize);
            process_chunk (gain, sidechain, n);
            gain += n;
            sidechain += n;
            count -= n;
        }
    }
}
