#include "dsp/ReleaseTrack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lsp::dspu
{
    namespace
    {
        constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    }

    void ReleaseTrack::tabulate (float alpha, float* power, float* ramp, size_t count) noexcept
    {
        const double a = 1.0 - static_cast<double> (alpha);
        double p = a;
        for (size_t k = 0; k < count; ++k)
        {
            power[k] = static_cast<float> (p);
            ramp[k] = static_cast<float> (static_cast<double> (alpha) * static_cast<double> (k + 1) * p);
            p *= a;
        }
    }

    void ReleaseTrack::set_release (size_t samples) noexcept
    {
        const auto a = static_cast<float> (1.0 - std::exp (-1.0 / static_cast<double> (std::max<size_t> (samples, 1))));
        if (a == alpha)
            return;
        // The segments' states follow from the tables: the one under way ends
        // here, and the states before cannot be read again.
        const State now = state_before (next);
        alpha = a;
        tabulate (alpha, power.data(), ramp.data(), kSegmentLength);
        rewrite_floor = next + 1;
        start_segment (next, now);
    }

    void ReleaseTrack::clear() noexcept
    {
        hold_count = 0;
        segments[0] = {};
        newest_segment = 0;
        segment_count = 1;
        segment_start = 0;
        segment_target = 1.0f;
        from_first = from_second = 0.0f;
        segment_end = 0;
        next = 0;
        rewrite_floor = 0;
        idle_from = 0;
    }

    void ReleaseTrack::set_curve (float* c, int64_t curvePosition) noexcept
    {
        curve = c;
        curve_position = curvePosition;
    }

    float ReleaseTrack::target_at (int64_t t) const noexcept
    {
        float target = 1.0f;
        for (size_t i = 0; i < hold_count; ++i)
            if (holds[i].from < t && t <= holds[i].to)
                target = std::min (target, holds[i].level);
        return target;
    }

    // The first position after t where a hold begins or ends.
    int64_t ReleaseTrack::next_boundary (int64_t t) const noexcept
    {
        int64_t boundary = kNever;
        for (size_t i = 0; i < hold_count; ++i)
        {
            if (holds[i].from + 1 > t)
                boundary = std::min (boundary, holds[i].from + 1);
            else if (holds[i].to + 1 > t)
                boundary = std::min (boundary, holds[i].to + 1);
        }
        return boundary;
    }

    // The state the segment reaches at t: the two stages' closed form.
    ReleaseTrack::State ReleaseTrack::state_in (const Segment& segment, int64_t t) const noexcept
    {
        const float fromFirst = segment.target - segment.origin.first;
        const float fromSecond = segment.target - segment.origin.second;
        // Standing at the target: an idle stretch at unity may run on past a segment's length.
        if (fromSecond == 0.0f)
            return { segment.target, segment.target };
        const auto k = static_cast<size_t> (t - segment.start);
        return { segment.target - fromFirst * power[k], segment.target - fromSecond * power[k] - fromFirst * ramp[k] };
    }

    ReleaseTrack::State ReleaseTrack::state_before (int64_t t) const noexcept
    {
        if (t - 1 >= idle_from)
            return {};
        // Kept as it was: the segments before may have begun under another release time.
        if (t == segment_start)
            return segment_before;
        for (size_t n = 0; n < segment_count; ++n)
        {
            const Segment& segment = segments[(newest_segment + segments.size() - n) % segments.size()];
            if (segment.start <= t - 1)
                return state_in (segment, t - 1);
        }
        return {};
    }

    // A segment beginning where a rewrite starts replaces those that began there or later.
    void ReleaseTrack::begin_segment (const Segment& segment) noexcept
    {
        while (segment_count > 0 && segments[newest_segment].start >= segment.start)
        {
            newest_segment = (newest_segment + segments.size() - 1) % segments.size();
            --segment_count;
        }
        newest_segment = (newest_segment + 1) % segments.size();
        segments[newest_segment] = segment;
        segment_count = std::min (segment_count + 1, segments.size());
        segment_start = segment.start;
        segment_target = segment.target;
        from_first = segment.target - segment.origin.first;
        from_second = segment.target - segment.origin.second;
    }

    // A segment begins at t: falls at once to a deeper target, then rises.
    void ReleaseTrack::start_segment (int64_t t, State before) noexcept
    {
        segment_before = before;
        const float target = target_at (t);
        State origin;
        origin.first = std::min (before.first, target);
        origin.second = std::min (before.second, origin.first);
        if (target == 1.0f && 1.0f - origin.second <= kUnitySnap)
            origin = {};

        const bool idle = target == 1.0f && origin.second == 1.0f;
        if (idle && idle_from == kNever)
            idle_from = t;
        else if (! idle)
            idle_from = kNever;

        begin_segment ({ t, target, origin });
        find_segment_end();
    }

    void ReleaseTrack::write_from (int64_t t, State before, int64_t until) noexcept
    {
        for (;;)
        {
            start_segment (t, before);
            const int64_t end = std::min (segment_end, until);
            next = t;
            write_segment (t, end);
            next = end;
            if (end >= until)
                return;
            before = state_in (segments[newest_segment], end - 1);
            t = end;
        }
    }

    void ReleaseTrack::advance_across (int64_t until) noexcept
    {
        if (hold_count > 0 && segment_end <= next)
            drop_expired();
        if (hold_count == 0 && idle_from <= next)
        {
            next = until;
            return;
        }

        // The segment under way goes on to its end, then the next begins.
        const int64_t end = std::min (segment_end, until);
        if (next < end)
        {
            write_segment (next, end);
            next = end;
        }
        if (next < until)
            write_from (next, state_before (next), until);
    }

    void ReleaseTrack::find_segment_end() noexcept
    {
        const int64_t start = segments[newest_segment].start;
        segment_end = std::min (next_boundary (start), start + static_cast<int64_t> (kSegmentLength));
    }

    void ReleaseTrack::drop_expired() noexcept
    {
        // A hold that ended further back than any rewrite can reach is done with.
        const int64_t horizon = next - static_cast<int64_t> (kHistory);
        size_t kept = 0;
        for (size_t i = 0; i < hold_count; ++i)
            if (holds[i].to + 1 >= horizon)
                holds[kept++] = holds[i];
        hold_count = kept;
    }

    void ReleaseTrack::add (int64_t from, int64_t to, float level) noexcept
    {
        drop_expired();
        if (hold_count == kMaxHolds)
        {
            // Full: the hold that ends first (of those, the one that began first) gives way.
            size_t first = 0;
            for (size_t i = 1; i < hold_count; ++i)
                if (holds[i].to < holds[first].to || (holds[i].to == holds[first].to && holds[i].from < holds[first].from))
                    first = i;
            holds[first] = holds[--hold_count];
        }
        holds[hold_count++] = { from, to, level };
        find_segment_end();

        const int64_t start = std::max ({ from + 1, next - static_cast<int64_t> (kHistory) + 1, rewrite_floor });
        if (start < next)
        {
            const int64_t until = next;
            if (idle_from >= start)
                idle_from = kNever;
            write_from (start, state_before (start), until);
        }
        else if (segment_start == next)
        {
            // A segment begun where nothing is written yet (a new release time
            // begins one) takes the holds known when it is first written.
            start_segment (next, segment_before);
        }
    }

    void ReleaseTrack::end_hold (int64_t from, int64_t cut) noexcept
    {
        cut = std::max (cut, next - 1);
        for (size_t i = 0; i < hold_count; ++i)
            if (holds[i].from == from)
                holds[i].to = std::min (holds[i].to, cut);
        find_segment_end();
    }
}
