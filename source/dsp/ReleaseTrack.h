#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace lsp::dspu
{
    // The gain a held note keeps between its crests, and how it lets go.
    //
    // A hold keeps a gain over a stretch of the stream (positions from + 1 up to
    // to). The track follows the lowest hold in force: it falls to a deeper hold
    // at once (the crest's own patch has already brought the gain there) and rises
    // toward a shallower one, or toward unity when no hold is left, through two
    // first-order stages of the release time each. So the gain moves between the
    // levels of a bass line that bends, changes notes or changes level along one
    // smooth curve, instead of releasing and attacking again at every crest.
    //
    // Between changes of the target the two stages have a closed form, a sum of
    // tabulated powers: a stretch of constant target (a segment) is written as a
    // plain loop, and its state anywhere follows from where it began. A segment
    // begins where any hold begins or ends, and again every kSegmentLength
    // samples, from the state the last one left. The track is written into the
    // limiter's gain curve (taking the smaller gain) up to the position asked
    // for; a hold that begins before that position rewrites the track from its
    // start, from the state the segments kept there.
    class ReleaseTrack
    {
    public:
        static constexpr size_t kMaxHolds = 64;
        static constexpr size_t kSegmentLength = 2048;
        // How far back a hold may begin, from the position written: the states of
        // the last kHistory positions are kept to rewrite from.
        static constexpr size_t kHistory = 1024;
        // Closer to unity than this (-126 dB), a track with nothing to hold stands at unity.
        static constexpr float kUnitySnap = 1.0f / (1 << 21);

        // The release time, in samples, of each of the two stages. A new one
        // takes over where the track was written up to, from the state there;
        // no hold rewrites the track before that.
        void set_release (size_t samples) noexcept;

        // No holds, unity gain, nothing written.
        void clear() noexcept;

        // The curve being written: gain position t lies at curve + (t - curvePosition).
        void set_curve (float* curve, int64_t curvePosition) noexcept;

        // Holds level over (from, to]. When from + 1 lies before the position
        // written, the track is written again from there.
        void add (int64_t from, int64_t to, float level) noexcept;
        // The hold that began at from ends at cut at the latest. cut must not lie
        // before the position written.
        void end_hold (int64_t from, int64_t cut) noexcept;

        // Writes the track into the curve up to (not including) until.
        void advance (int64_t until) noexcept
        {
            // Most calls stay within the segment under way.
            if (until <= next)
                return;
            if (until <= segment_end)
            {
                write_segment (next, until);
                next = until;
                return;
            }
            advance_across (until);
        }

        int64_t written() const noexcept { return next; }

        // Per-sample powers of the stage factor a = 1 - alpha: power[k] = a^(k + 1)
        // and ramp[k] = alpha (k + 1) a^(k + 1), for k below kSegmentLength.
        static void tabulate (float alpha, float* power, float* ramp, size_t count) noexcept;

    private:
        struct Hold
        {
            int64_t from, to;
            float level;
        };

        struct State
        {
            float first = 1.0f, second = 1.0f;
        };

        // Where a segment began, its target and the state it began from.
        struct Segment
        {
            int64_t start = 0;
            float target = 1.0f;
            State origin;
        };

        float target_at (int64_t t) const noexcept;
        int64_t next_boundary (int64_t t) const noexcept;
        State state_in (const Segment& segment, int64_t t) const noexcept;
        State state_before (int64_t t) const noexcept;
        void advance_across (int64_t until) noexcept;
        void begin_segment (const Segment& segment) noexcept;
        void start_segment (int64_t t, State before) noexcept;
        void write_from (int64_t t, State before, int64_t until) noexcept;
        // Writes [start, end) of the newest segment.
        void write_segment (int64_t start, int64_t end) noexcept
        {
            float* __restrict gain = curve + (start - curve_position);
            const auto n = static_cast<size_t> (end - start);
            // Locals, so that the loops need not read the members again after every store.
            const float target = segment_target, second = from_second, first = from_first;
            if (second == 0.0f)
            {
                // Standing at the target (at unity, nothing to write).
                if (target < 1.0f)
                    for (size_t k = 0; k < n; ++k)
                        gain[k] = std::min (gain[k], target);
                return;
            }
            const auto k0 = static_cast<size_t> (start - segment_start);
            const float* __restrict p = power.data() + k0;
            const float* __restrict r = ramp.data() + k0;
            for (size_t k = 0; k < n; ++k)
                gain[k] = std::min (gain[k], target - second * p[k] - first * r[k]);
        }
        void drop_expired() noexcept;
        void find_segment_end() noexcept;

        std::array<Hold, kMaxHolds> holds {};
        size_t hold_count = 0;

        float alpha = 1.0f;
        std::array<float, kSegmentLength> power {};
        std::array<float, kSegmentLength> ramp {};

        // The segments of the last kHistory positions at least (one a sample at
        // most), the newest being written; where it ends, given the holds known now.
        std::array<Segment, kHistory + 1> segments {};
        size_t newest_segment = 0;
        size_t segment_count = 0;
        int64_t segment_end = 0;
        // The newest segment's start and target, and its two stages' distances
        // from the target where it began.
        int64_t segment_start = 0;
        float segment_target = 1.0f;
        float from_first = 0.0f, from_second = 0.0f;
        // The state before the newest segment began.
        State segment_before;
        // The first position not yet written, and the first a hold may rewrite.
        int64_t next = 0;
        int64_t rewrite_floor = 0;
        // From here on (while nothing is held) the track stands at unity.
        int64_t idle_from = 0;

        float* curve = nullptr;
        int64_t curve_position = 0;
    };
}
