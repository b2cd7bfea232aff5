#include "ReferenceLimiter.h"

#include "ArrayCopy.h"
#include "DspRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace reference
{
    using lsp::dspu::LimiterMode;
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

        // Room before the gains for a frame begun before the lookahead was shortened.
        constexpr size_t slack = lsp::dspu::Limiter::kMaxFrameLength;
        const size_t gainLength = 12 * max_lookahead + kChunkSize;
        storage.reset (new float[slack + 2 * gainLength + kAlignFloats]);

        const auto address = reinterpret_cast<std::uintptr_t> (storage.get() + slack);
        const auto misalignment = (address / sizeof (float)) % kAlignFloats;
        gain_buffer = storage.get() + slack + (misalignment == 0 ? 0 : kAlignFloats - misalignment);
        level_buffer = gain_buffer + gainLength;

        fill (gain_buffer - slack, 1.0f, slack + gainLength);
        fill (level_buffer, 0.0f, gainLength);
        unsettled = 0;
        unsettled_length = 0;
        stream_position = 1 << 30;
        last_patch_at = 0;
        has_crest = false;

        head = 0;
        max_sample_rate = maxSampleRate;
        max_lookahead_ms = maxLookaheadMs;
    }

    size_t Limiter::samples_for (float ms, size_t rate) const noexcept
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
        {
            fill (gain_buffer + head, 1.0f, 3 * max_lookahead + kChunkSize);
            unsettled = 0;
            unsettled_length = 0;
            stream_position = 1 << 30;
            last_patch_at = 0;
            has_crest = false;
        }

        // A change of lookahead or rate always reaches this sample count, whatever raised the flags.
        lookahead = std::min (samples_for (lookahead_ms, sample_rate), max_lookahead);
        max_frame_length = lsp::dspu::Limiter::longest_frame_for (lookahead);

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
        // A frame a quarter of the attack long, at most the rate's longest; it
        // settles when its last sample arrives, and its patches must not reach
        // gains already output, whatever length it began with.
        frame_length = std::clamp<size_t> (att / 4, 1, max_frame_length);
        const size_t longestAttack = lookahead + 1 > max_frame_length ? lookahead + 1 - max_frame_length : 0;
        const auto A = static_cast<int32_t> (std::max (kMinRampSamples, std::min (att, longestAttack)));
        const auto R = static_cast<int32_t> (std::max (kMinRampSamples, std::min (rel, 2 * lookahead)));

        // Every patch holds full depth for a frame's length on either side of its
        // peak: a frame's loudest sample then settles the rest of its frame near
        // a crest, rather than each sample taking a patch of its own.
        const auto top = static_cast<int32_t> (frame_length) - 1;
        switch (mode % 4)
        {
            case VariantPointed: attack_len = A - top; plateau_end = A + top + 1;           break;
            case VariantFlat:    attack_len = A / 2;   plateau_end = A + R / 2;             break;
            case VariantEarly:   attack_len = A / 2;   plateau_end = A + top + 1;           break;
            case VariantHeld:    attack_len = A - top; plateau_end = A + R / 2;             break;
            default: break;
        }
        peak_offset = A;
        release_end = A + R + 1;

        compute_shapes (mode / 4);
        tabulate_shape();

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

    // S(i): attack ramp, plateau, release ramp; the peak itself exactly 1.
    float Limiter::shape_at (int32_t i) const noexcept
    {
        const float* as = attack_shape;
        const float* rs = release_shape;
        if (i == peak_offset || (i >= attack_len && i < plateau_end))
            return 1.0f;

        const auto x = static_cast<float> (i);
        if (i < attack_len)
        {
            switch (mode / 4)
            {
                case FamilyCubic: return ((as[3] * x + as[2]) * x + as[1]) * x + as[0];
                case FamilyExp: return as[1] * std::exp (as[2] * x) + as[0];
                default: return as[1] * x + as[0];
            }
        }
        switch (mode / 4)
        {
            case FamilyCubic: return ((rs[3] * x + rs[2]) * x + rs[1]) * x + rs[0];
            case FamilyExp: return rs[1] * std::exp (rs[2] * static_cast<float> (i - plateau_end)) + rs[0];
            default: return rs[1] * x + rs[0];
        }
    }

    // Lowers the gains from patch index from on to g + (1 - S(i))(1 - g).
    // The shape as a table: the formulas sample by sample, within [0, 1],
    // never falling before the peak nor rising after it.
    void Limiter::tabulate_shape()
    {
        shape.assign (static_cast<size_t> (std::max (release_end, 0)), 0.0f);
        for (int32_t i = 0; i < release_end; ++i)
            shape[static_cast<size_t> (i)] = std::clamp (shape_at (i), 0.0f, 1.0f);
        for (int32_t i = 1; i < release_end; ++i)
        {
            auto& s = shape[static_cast<size_t> (i)];
            const float before = shape[static_cast<size_t> (i - 1)];
            s = i <= peak_offset ? std::max (s, before) : std::min (s, before);
        }
    }

    // Lowers the gains from patch index from on: the peak to its target gain g,
    // the others to 1 - S(i) x depth, where depth is 1 - g rounded up when its
    // rounding would leave the plateau 1 - depth above g.
    void Limiter::apply_patch (float* peak, float g, int32_t from)
    {
        float depth = 1.0f - g;
        if (1.0f - depth > g)
            depth = std::nextafter (depth, 2.0f);
        float* start = peak - peak_offset;
        for (int32_t i = from; i < release_end; ++i)
        {
            const float patchGain = i == peak_offset ? g : 1.0f - shape[static_cast<size_t> (i)] * depth;
            start[i] = std::min (start[i], std::max (patchGain, 0.0f));
        }
    }

    void Limiter::settle_peak (float* peak, float level, float g)
    {
        apply_patch (peak, g, 0);
        while (level * *peak > threshold)
            *peak = std::nextafter (*peak, 0.0f);

        // A patch that left its peak above the threshold would be chosen again for ever.
        if (! (level * *peak <= threshold))
            throw std::logic_error ("a patch did not settle its peak");
    }

    // Settles the frame of length samples starting at buffer index first,
    // largest peak first; in modes that hold, the last frame's loudest sample
    // renews the hold if this frame is no louder, half the plateau has passed
    // since the last patch, and the gain in force reads it within the tolerance.
    void Limiter::settle_frame (size_t first, size_t length)
    {
        float* gains = gain_buffer + first;
        const float* levels = level_buffer + first;
        size_t loudest = 0;
        for (size_t k = 1; k < length; ++k)
            if (levels[k] > levels[loudest])
                loudest = k;

        // The frame's loudest sample is patched first whenever the frame needs reduction.
        bool patched = false;
        for (;;)
        {
            size_t m = 0;
            for (size_t k = 1; k < length; ++k)
                if (levels[k] * gains[k] > levels[m] * gains[m])
                    m = k;
            if (! (levels[m] * gains[m] > threshold))
                break;
            if (! patched)
                m = loudest;
            settle_peak (gains + m, levels[m], (threshold - kTargetMargin) / levels[m]);
            last_patch_at = stream_position + m;
            patched = true;
        }

        // Only the holding variants renew: Flat and Held.
        const bool holds = mode % 4 == 1 || mode % 4 == 3;
        const size_t plateauAfterPeak = holds ? static_cast<size_t> (std::max (plateau_end - peak_offset, 0)) : 0;
        if (plateauAfterPeak / 2 > 0)
        {
            if (! patched && has_crest)
            {
                const size_t at = first - (stream_position - crest_position);
                if (levels[loudest] <= level_buffer[at] && crest_position >= last_patch_at + plateauAfterPeak / 2
                    && level_buffer[at] > threshold && level_buffer[at] * gain_buffer[at] >= threshold * kHoldTolerance)
                {
                    apply_patch (gain_buffer + at, (threshold - kTargetMargin) / level_buffer[at], peak_offset);
                    last_patch_at = crest_position;
                }
            }
            has_crest = true;
            crest_position = stream_position + loudest;
        }
        else
        {
            has_crest = false;
        }
        stream_position += length;
    }

    void Limiter::process_chunk (float* gain, const float* sidechain, size_t n)
    {
        const size_t M = max_lookahead;
        const size_t window = head + M;

        fill (gain_buffer + window + 3 * M, 1.0f, n);
        for (size_t k = 0; k < n; ++k)
            level_buffer[window + k] = finite_magnitude (sidechain[k]);

        // A frame's length is the one in force when its first sample arrives.
        size_t first = window - unsettled;
        while (first < window + n)
        {
            if (unsettled_length == 0)
                unsettled_length = frame_length;
            if (first + unsettled_length > window + n)
                break;
            settle_frame (first, unsettled_length);
            first += unsettled_length;
            unsettled_length = 0;
        }
        unsettled = window + n - first;

        lsp::dsp::copy (gain, gain_buffer + window - lookahead, n);

        head += n;
        if (head >= 8 * M)
        {
            lsp::generic::move (gain_buffer, gain_buffer + head, 4 * M);
            lsp::generic::move (level_buffer, level_buffer + head, 4 * M);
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
