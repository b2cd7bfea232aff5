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
        alpha = a;
        tabulate (alpha, power.data(), ramp.data(), kSegmentLength);
    }

    void ReleaseTrack::clear() noexcept
    {
        hold_count = 0;
        segment_start = 0;
        segment_end = 0;
        segment_target = 1.0f;
        segment_origin = {};
        next = 0;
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

    ReleaseTrack::State ReleaseTrack::state_before (int64_t t) const noexcept
    {
        if (t - 1 >= idle_from || t - 1 < next - static_cast<int64_t> (kHistory))
            return {};
        const auto at = static_cast<size_t> (t - 1) % kHistory;
        return { first_history[at], second_history[at] };
    }

    void ReleaseTrack::remember (int64_t from, int64_t end, const float* first, const float* second) noexcept
    {
        for (int64_t t = std::max (from, end - static_cast<int64_t> (kHistory)); t < end; ++t)
        {
            const auto at = static_cast<size_t> (t) % kHistory;
            const auto k = static_cast<size_t> (t - from);
            first_history[at] = first != nullptr ? first[k] : 1.0f;
            second_history[at] = second != nullptr ? second[k] : 1.0f;
        }
    }

    // Writes [start, end) of the current segment.
    void ReleaseTrack::write_segment (int64_t start, int64_t end) noexcept
    {
        const float target = segment_target;
        const float fromFirst = target - segment_origin.first;
        const float fromSecond = target - segment_origin.second;
        if (target == 1.0f && fromSecond == 0.0f)
            return;

        const auto k0 = static_cast<size_t> (start - segment_start);
        const auto n = static_cast<size_t> (end - start);
        const float* __restrict p = power.data() + k0;
        const float* __restrict r = ramp.data() + k0;
        float* __restrict gain = curve + (start - curve_position);
        // Only the last kHistory positions are kept; stage values go to the history in place.
        const size_t kept = std::min (n, kHistory);
        const size_t skip = n - kept;
        for (size_t k = 0; k < skip; ++k)
            gain[k] = std::min (gain[k], target - fromSecond * p[k] - fromFirst * r[k]);

        float first[kHistory];
        float second[kHistory];
        for (size_t k = 0; k < kept; ++k)
        {
            first[k] = target - fromFirst * p[skip + k];
            second[k] = target - fromSecond * p[skip + k] - fromFirst * r[skip + k];
            gain[skip + k] = std::min (gain[skip + k], second[k]);
        }
        remember (start + static_cast<int64_t> (skip), end, first, second);
    }

    void ReleaseTrack::write_from (int64_t t, State before, int64_t until) noexcept
    {
        for (;;)
        {
            // A segment begins at t: falls at once to a deeper target, then rises.
            const float target = target_at (t);
            State origin;
            origin.first = std::min (before.first, target);
            origin.second = std::min (before.second, origin.first);
            if (target == 1.0f && 1.0f - origin.second <= kUnitySnap)
                origin = {};

            const bool idle = target == 1.0f && origin.second == 1.0f;
            if (idle && idle_from == kNever)
                idle_from = t;
            else if (! idle && idle_from != kNever)
            {
                // Leaving unity: the positions before stood there.
                remember (std::max (idle_from, t - static_cast<int64_t> (kHistory)), t, nullptr, nullptr);
                idle_from = kNever;
            }

            segment_start = t;
            segment_target = target;
            segment_origin = origin;
            find_segment_end();

            const int64_t end = std::min (segment_end, until);
            next = t;
            write_segment (t, end);
            next = end;
            if (end >= until)
                return;
            before = state_before (end);
            t = end;
        }
    }

    void ReleaseTrack::advance (int64_t until) noexcept
    {
        if (until <= next)
            return;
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
        segment_end = std::min (next_boundary (segment_start), segment_start + static_cast<int64_t> (kSegmentLength));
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

        const int64_t start = std::max (from + 1, next - static_cast<int64_t> (kHistory) + 1);
        if (start < next)
        {
            const int64_t until = next;
            if (idle_from >= start)
                idle_from = kNever;
            write_from (start, state_before (start), until);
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
