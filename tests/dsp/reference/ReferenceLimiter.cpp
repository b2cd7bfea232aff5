#include "ReferenceLimiter.h"

#include "dsp/ArrayCopy.h"
#include "dsp/CrestHold.h"
#include "dsp/DspRoutines.h"
#include "dsp/LimiterGeometry.h"
#include "dsp/ReleaseTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace reference
{
    using lsp::dspu::FamilyCubic;
    using lsp::dspu::FamilyExp;
    using lsp::dspu::FamilyLinear;
    using lsp::dspu::limiter_geometry;
    using lsp::dspu::LimiterMode;
    namespace
    {
        constexpr size_t kAlignFloats = 4; // 16 bytes
        constexpr size_t kNumModes = 12;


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
        // Patches reach two lookaheads past a peak; holds are written only as far as read.
        reach = 3 * max_lookahead;

        // Room before the gains for a frame begun before the lookahead was shortened.
        constexpr size_t slack = lsp::dspu::Limiter::kMaxFrameLength;
        const size_t gainLength = 9 * max_lookahead + reach + kChunkSize;
        storage.reset (new float[slack + 2 * gainLength + kAlignFloats]);

        const auto address = reinterpret_cast<std::uintptr_t> (storage.get() + slack);
        const auto misalignment = (address / sizeof (float)) % kAlignFloats;
        gain_buffer = storage.get() + slack + (misalignment == 0 ? 0 : kAlignFloats - misalignment);
        level_buffer = gain_buffer + gainLength;

        fill (gain_buffer - slack, 1.0f, slack + gainLength);
        fill (level_buffer, 0.0f, gainLength);
        forget_signal();

        head = 0;
        max_sample_rate = maxSampleRate;
        max_lookahead_ms = maxLookaheadMs;
    }

    void Limiter::forget_signal()
    {
        constexpr int64_t longAgo = -(int64_t { 1 } << 60);
        position = 0;
        frame_length_open = 0;
        previous_frame_end = longAgo;
        last_patch_at = longAgo;
        has_crest = false;
        group_length = 0;
        candidates.clear();
        last_crest_at = longAgo;
        hold_made = false;
        track.clear();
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
            fill (gain_buffer + head, 1.0f, max_lookahead + reach + kChunkSize);
            fill (level_buffer + head, 0.0f, max_lookahead + reach + kChunkSize);
            forget_signal();
        }

        // A change of lookahead or rate always reaches this sample count, whatever raised the flags.
        lookahead = std::min (samples_for (lookahead_ms, sample_rate), max_lookahead);
        max_frame_length = lsp::dspu::Limiter::longest_frame_for (lookahead);

        if ((update_flags & FlagThreshold) != 0 && threshold > requested_threshold && gain_buffer != nullptr)
        {
            // Gains already computed but not yet output must obey the lower threshold too.
            track.advance (position, [this] (int64_t t) { return gain_at (t); });
            const float ratio = requested_threshold / threshold;
            float* gains = gain_buffer + head;
            for (size_t k = 0; k < max_lookahead; ++k)
                gains[k] *= ratio;
        }
        threshold = requested_threshold;

        geometry = limiter_geometry (mode, samples_for (attack_ms, sample_rate), samples_for (release_ms, sample_rate),
                                     lookahead, max_frame_length);

        tabulate_shape();
        track.set_release (static_cast<size_t> (geometry.release_end - geometry.peak_offset - 1));
        crest_settings = lsp::dspu::crest_hold_settings (sample_rate, geometry.release_end);

        update_flags = 0;
    }

    // S(i): attack ramp, plateau, release ramp; the peak itself exactly 1.
    float Limiter::shape_at (int32_t i) const noexcept
    {
        const float* as = geometry.attack_shape;
        const float* rs = geometry.release_shape;
        if (i == geometry.peak_offset || (i >= geometry.attack_len && i < geometry.plateau_end))
            return 1.0f;

        const auto x = static_cast<float> (i);
        if (i < geometry.attack_len)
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
            case FamilyExp: return rs[1] * std::exp (rs[2] * static_cast<float> (i - geometry.plateau_end)) + rs[0];
            default: return rs[1] * x + rs[0];
        }
    }

    // Lowers the gains from patch index from on to g + (1 - S(i))(1 - g).
    // The shape as a table: the formulas sample by sample, within [0, 1],
    // never falling before the peak nor rising after it.
    void Limiter::tabulate_shape()
    {
        shape.assign (static_cast<size_t> (std::max (geometry.release_end, 0)), 0.0f);
        for (int32_t i = 0; i < geometry.release_end; ++i)
            shape[static_cast<size_t> (i)] = std::clamp (shape_at (i), 0.0f, 1.0f);
        for (int32_t i = 1; i < geometry.release_end; ++i)
        {
            auto& s = shape[static_cast<size_t> (i)];
            const float before = shape[static_cast<size_t> (i - 1)];
            s = i <= geometry.peak_offset ? std::max (s, before) : std::min (s, before);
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
        float* start = peak - geometry.peak_offset;
        for (int32_t i = from; i < geometry.release_end; ++i)
        {
            const float patchGain = i == geometry.peak_offset ? g : 1.0f - shape[static_cast<size_t> (i)] * depth;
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

    size_t Limiter::index_of (int64_t streamPosition) const noexcept
    {
        return static_cast<size_t> (static_cast<int64_t> (head + max_lookahead) + (streamPosition - position));
    }

    float* Limiter::gain_at (int64_t streamPosition) noexcept
    {
        return gain_buffer + index_of (streamPosition);
    }

    // Settles the frame of length samples starting at buffer index first,
    // largest peak first; in modes that hold, the last frame's loudest sample
    // renews the hold if that frame ended right before this one, this frame is
    // no louder, half the plateau has passed since the last patch, and the gain
    // in force reads it within the tolerance.
    void Limiter::settle_frame (int64_t firstAt, size_t length)
    {
        track.advance (firstAt + static_cast<int64_t> (length), [this] (int64_t t) { return gain_at (t); });
        float* gains = gain_buffer + index_of (firstAt);
        const float* levels = level_buffer + index_of (firstAt);
        // The peak, placed at the earliest sample within the tie ratio of it.
        const float peak = *std::max_element (levels, levels + length);
        size_t loudest = 0;
        while (lsp::dspu::Limiter::clearly_louder (peak, levels[loudest]))
            ++loudest;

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
            // The first patch is the peak's, at the place chosen for it.
            const float level = patched ? levels[m] : peak;
            if (! patched)
                m = loudest;
            settle_peak (gains + m, level, (threshold - kTargetMargin) / level);
            last_patch_at = firstAt + static_cast<int64_t> (m);
            patched = true;
        }

        // Only the holding variants renew: Flat and Held.
        const bool holds = mode % 4 == 1 || mode % 4 == 3;
        const size_t plateauAfterPeak = holds ? static_cast<size_t> (std::max (geometry.plateau_end - geometry.peak_offset, 0)) : 0;
        if (plateauAfterPeak / 2 > 0)
        {
            if (! patched && has_crest && previous_frame_end + 1 == firstAt)
            {
                const size_t at = index_of (crest_position);
                if (! lsp::dspu::Limiter::clearly_louder (peak, crest_level) && crest_position - last_patch_at >= static_cast<int64_t> (plateauAfterPeak / 2)
                    && crest_level > threshold && crest_level * gain_buffer[at] >= threshold * kHoldTolerance)
                {
                    apply_patch (gain_buffer + at, (threshold - kTargetMargin) / crest_level, geometry.peak_offset);
                    last_patch_at = crest_position;
                }
            }
            has_crest = true;
            crest_position = firstAt + static_cast<int64_t> (loudest);
            crest_level = peak;
        }
        else
        {
            has_crest = false;
        }
        previous_frame_end = firstAt + static_cast<int64_t> (length) - 1;
    }

    // The group's loudest sample (the earliest within the tie ratio of it) is
    // the one sample of the group that may be a crest.
    void Limiter::complete_group (int64_t firstAt, size_t length)
    {
        const size_t first = index_of (firstAt);
        const float peak = *std::max_element (level_buffer + first, level_buffer + first + length);
        size_t loudest = first;
        while (lsp::dspu::Limiter::clearly_louder (peak, level_buffer[loudest]))
            ++loudest;
        candidates.push_back ({ firstAt + static_cast<int64_t> (loudest - first), peak });
    }

    // A group peak is a crest when it is clearly louder than every sample a
    // longest frame before it and no sample a longest frame after it is
    // clearly louder. A crest hands a share of its reduction to the release
    // track: by how slowly it rose (back while samples within 1 dB of it come
    // at least every bridge and none is clearly louder, to where the level
    // crossed 1 dB under it, read straight between the two samples there) and
    // by how closely it follows a similar crest. It draws its gain to the last
    // hold when that is a trace deeper and ends that hold two groups after it,
    // as far as the two are one note's.
    void Limiter::confirm (int64_t at, float level)
    {
        using namespace lsp::dspu;
        const auto H = static_cast<int64_t> (max_frame_length);
        const auto levelAt = [this] (int64_t t) { return level_buffer[index_of (t)]; };
        for (int64_t d = 1; d <= H; ++d)
            if (! lsp::dspu::Limiter::clearly_louder (level, levelAt (at - d)) || lsp::dspu::Limiter::clearly_louder (levelAt (at + d), level))
                return;

        const float target = level * kRiseRatio;
        const auto longest = static_cast<int64_t> (crest_settings.longest_rise);
        const auto bridge = static_cast<int64_t> (crest_settings.bridge);
        int64_t reached = 0, gap = 0;
        bool louder = false;
        for (int64_t d = 1; d <= longest && ! louder && gap <= bridge; ++d)
        {
            const float x = levelAt (at - d);
            louder = lsp::dspu::Limiter::clearly_louder (x, level);
            if (louder)
                break;
            if (x >= target)
            {
                reached = d;
                gap = 0;
            }
            else
                ++gap;
        }
        float rise = crest_settings.longest_rise;
        if (louder)
            rise = static_cast<float> (reached);
        else if (reached < longest)
        {
            const float first = levelAt (at - reached), before = levelAt (at - reached - 1);
            rise = static_cast<float> (reached) + (first - target) / (first - before);
        }

        const bool afterCrest = last_crest_at != -(int64_t { 1 } << 60);
        const CrestHold hold = crest_hold (crest_settings, rise, at - last_crest_at, afterCrest ? hold_succession (level, last_crest_level) : 0.0f);
        last_crest_at = at;
        last_crest_level = level;
        if (hold.weight == 0.0f)
            return;

        const auto gainAt = [this] (int64_t t) { return gain_at (t); };
        const bool previousInForce = hold_made && at <= hold_end;
        const float held = held_gain ((threshold - kTargetMargin) / level, previousInForce, hold_gain);
        const float weighted = weighted_gain (held, hold.weight);
        float depth = 1.0f - weighted;
        if (1.0f - depth > weighted)
            depth = std::nextafter (depth, 2.0f);
        track.add (at, at + hold.length, std::max (1.0f - depth, 0.0f), gainAt);

        const float ends = hold.weight * hold_succession (level, hold_level) * next_crest_share (at - hold_at, hold_end - hold_at);
        const int64_t cut = at + 2 * static_cast<int64_t> (max_frame_length);
        if (previousInForce && ends > 0.0f && cut < hold_end)
        {
            track.end_hold (hold_at, cut);
            if (ends < 1.0f)
                track.add (cut, hold_end, weighted_gain (weighted_gain (hold_gain, hold_weight), 1.0f - ends), gainAt);
        }
        last_patch_at = std::max (last_patch_at, at + static_cast<int64_t> (hold.weight * static_cast<float> (hold.length)));
        hold_made = true;
        hold_at = at;
        hold_end = at + hold.length;
        hold_level = level;
        hold_gain = held;
        hold_weight = hold.weight;
    }

    // Sample by sample: group peaks whose window has passed are confirmed; a
    // group and a frame begin at the first sample above the threshold when
    // none is open; a frame settles, then a group completes.
    void Limiter::process_chunk (float* gain, const float* sidechain, size_t n)
    {
        const size_t M = max_lookahead;
        const size_t window = head + M;

        fill (gain_buffer + window + reach, 1.0f, n);
        for (size_t k = 0; k < n; ++k)
            level_buffer[window + k] = finite_magnitude (sidechain[k]);

        for (size_t i = window; i < window + n; ++i)
        {
            const bool above = level_buffer[i] > threshold;
            const int64_t at = position + static_cast<int64_t> (i - window);
            // A group peak is known as a crest or not once the samples a longest
            // frame after it have come, before anything else at that sample.
            while (! candidates.empty() && candidates.front().at + static_cast<int64_t> (max_frame_length) <= at)
            {
                const auto c = candidates.front();
                candidates.erase (candidates.begin());
                confirm (c.at, c.level);
            }
            if (group_length == 0 && above)
            {
                group_first = at;
                group_length = max_frame_length;
            }
            if (frame_length_open == 0 && above)
            {
                frame_first = at;
                frame_length_open = geometry.frame_length;
            }
            if (frame_length_open > 0 && at == frame_first + static_cast<int64_t> (frame_length_open) - 1)
            {
                settle_frame (frame_first, frame_length_open);
                frame_length_open = 0;
            }
            if (group_length > 0 && at == group_first + static_cast<int64_t> (group_length) - 1)
            {
                complete_group (group_first, group_length);
                group_length = 0;
            }
        }

        track.advance (position + static_cast<int64_t> (n) - static_cast<int64_t> (lookahead), [this] (int64_t t) { return gain_at (t); });
        lsp::dsp::copy (gain, gain_buffer + window - lookahead, n);

        position += static_cast<int64_t> (n);
        head += n;
        if (head >= 8 * M)
        {
            lsp::generic::move (gain_buffer, gain_buffer + head, M + reach);
            lsp::generic::move (level_buffer, level_buffer + head, M + reach);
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

namespace reference
{
    void ReleaseTrack::set_release (size_t samples)
    {
        const auto a = static_cast<float> (1.0 - std::exp (-1.0 / static_cast<double> (std::max<size_t> (samples, 1))));
        if (a == alpha && ! power.empty())
            return;
        alpha = a;
        rewrite_floor = next + 1;
        begin_pending = true;
        power.assign (lsp::dspu::ReleaseTrack::kSegmentLength, 0.0f);
        ramp.assign (lsp::dspu::ReleaseTrack::kSegmentLength, 0.0f);
        lsp::dspu::ReleaseTrack::tabulate (alpha, power.data(), ramp.data(), power.size());
    }

    void ReleaseTrack::clear()
    {
        holds.clear();
        next = 0;
        rewrite_floor = 0;
        segment_start = 0;
        segment_target = 1.0f;
        origin = {};
        states.clear();
    }

    void ReleaseTrack::add (int64_t from, int64_t to, float level, const GainAt& gainAt)
    {
        constexpr auto history = static_cast<int64_t> (lsp::dspu::ReleaseTrack::kHistory);
        // Holds that ended further back than any rewrite can reach are forgotten;
        // when still full, the hold that ends first gives way.
        holds.erase (std::remove_if (holds.begin(), holds.end(), [this] (const Hold& h) { return h.to + 1 < next - history; }), holds.end());
        if (holds.size() == lsp::dspu::ReleaseTrack::kMaxHolds)
            holds.erase (std::min_element (holds.begin(), holds.end(), [] (const Hold& a, const Hold& b) {
                return a.to < b.to || (a.to == b.to && a.from < b.from);
            }));
        holds.push_back ({ from, to, level });

        // Positions already written are written again from the new hold's start.
        const int64_t start = std::max ({ from + 1, next - history + 1, rewrite_floor });
        for (int64_t t = start; t < next; ++t)
            evaluate (t, t == start, gainAt);
    }

    void ReleaseTrack::end_hold (int64_t from, int64_t cut)
    {
        cut = std::max (cut, next - 1);
        for (auto& h : holds)
            if (h.from == from)
                h.to = std::min (h.to, cut);
    }

    void ReleaseTrack::advance (int64_t until, const GainAt& gainAt)
    {
        for (; next < until; ++next)
            evaluate (next, false, gainAt);
    }

    // A segment begins where any hold begins or ends, every segment length after
    // the last, and where a rewrite starts; it falls at once to a deeper target
    // and rises toward a shallower one through the two stages' closed form.
    void ReleaseTrack::evaluate (int64_t t, bool segmentBegins, const GainAt& gainAt)
    {
        bool begins = segmentBegins || begin_pending || t == segment_start + static_cast<int64_t> (lsp::dspu::ReleaseTrack::kSegmentLength);
        begin_pending = false;
        float target = 1.0f;
        for (const auto& h : holds)
        {
            begins = begins || t == h.from + 1 || t == h.to + 1;
            if (h.from < t && t <= h.to)
                target = std::min (target, h.level);
        }
        if (begins)
        {
            const auto before = states.find (t - 1);
            const State previous = before != states.end() ? before->second : State {};
            origin.first = std::min (previous.first, target);
            origin.second = std::min (previous.second, origin.first);
            if (target == 1.0f && 1.0f - origin.second <= lsp::dspu::ReleaseTrack::kUnitySnap)
                origin = {};
            segment_start = t;
            segment_target = target;
        }

        const auto k = static_cast<size_t> (t - segment_start);
        const float fromFirst = segment_target - origin.first;
        const float fromSecond = segment_target - origin.second;
        const State now { segment_target - fromFirst * power[k], segment_target - fromSecond * power[k] - fromFirst * ramp[k] };
        float* gain = gainAt (t);
        *gain = std::min (*gain, now.second);
        states[t] = now;
        while (! states.empty() && states.begin()->first < t - 2 * static_cast<int64_t> (lsp::dspu::ReleaseTrack::kHistory))
            states.erase (states.begin());
    }
}
