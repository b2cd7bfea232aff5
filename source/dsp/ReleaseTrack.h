#pragma once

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
    // plain loop. A segment begins where any hold begins or ends, and again every
    // kSegmentLength samples, from the state the last one left. The track is
    // written into the limiter's gain curve (taking the smaller gain) up to the
    // position asked for; a hold that begins before that position rewrites the
    // track from its start.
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

        // The release time, in samples, of each of the two stages.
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
        void advance (int64_t until) noexcept;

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

        float target_at (int64_t t) const noexcept;
        int64_t next_boundary (int64_t t) const noexcept;
        State state_before (int64_t t) const noexcept;
        void write_from (int64_t t, State before, int64_t until) noexcept;
        void write_segment (int64_t start, int64_t end) noexcept;
        void remember (int64_t from, int64_t end, const float* first, const float* second) noexcept;
        void drop_expired() noexcept;
        void find_segment_end() noexcept;

        std::array<Hold, kMaxHolds> holds {};
        size_t hold_count = 0;

        float alpha = 1.0f;
        std::array<float, kSegmentLength> power {};
        std::array<float, kSegmentLength> ramp {};

        // The segment being written: its start, where it ends (given the holds
        // known now), its target and the state it began from.
        int64_t segment_start = 0;
        int64_t segment_end = 0;
        float segment_target = 1.0f;
        State segment_origin;
        // The first position not yet written.
        int64_t next = 0;
        // From here on (while nothing is held) the track stands at unity.
        int64_t idle_from = 0;

        std::array<float, kHistory> first_history {};
        std::array<float, kHistory> second_history {};

        float* curve = nullptr;
        int64_t curve_position = 0;
    };
}
