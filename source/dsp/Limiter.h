#pragma once

#include "dsp/CrestHold.h"
#include "dsp/LimiterGeometry.h"
#include "dsp/ReleaseTrack.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lsp::dspu
{
    // Patch shape: family (mode / 4: cubic, exponential, linear) x variant (mode % 4).
    enum LimiterMode : size_t
    {
        CubicPointed  = 0,
        CubicFlat     = 1,
        CubicEarly    = 2,
        CubicHeld     = 3,
        ExpPointed    = 4,
        ExpFlat       = 5,
        ExpEarly      = 6,
        ExpHeld       = 7,
        LinearPointed = 8,
        LinearFlat    = 9,
        LinearEarly   = 10,
        LinearHeld    = 11
    };

    // Lookahead gain computer for one channel. process() reads a sidechain and
    // writes a gain curve delayed by the lookahead, such that |sidechain x gain|
    // stays at or below the threshold once both are aligned. It never touches
    // audio. Not thread-safe: the owner serialises setters and process().
    //
    // Peaks are settled in frames of a fixed number of samples (its loudest
    // sample first, then largest first), each begun by the first sample above
    // the threshold after the last frame ended, so that the curve is a function
    // of the signal alone, wherever the stream starts; a partial frame waits
    // for the next call. Each peak's patch is combined with the curve by taking
    // the smaller gain, so patches never compound. Both together make the curve
    // the same however the sidechain is split into calls.
    //
    // A low note's next crest lies beyond the lookahead when the gain would
    // start to release, so the evidence comes from the crest itself. Crests
    // (samples above the threshold louder than every sample a longest frame
    // before them, with none a longest frame after them clearly louder) that
    // rise slowly, as a low note's do, or that follow a similar crest within a
    // patch's length, hand their gain to the release track (CrestHold.h): the
    // gain holds through a low note's cycle and moves between crests along the
    // track (ReleaseTrack) instead of following the waveform. In modes with a
    // plateau after the peak, crests that a patch already brings to the
    // threshold also renew it, so that a steady level keeps one gain.
    class Limiter
    {
    public:
        static constexpr size_t kChunkSize = 8192;
        static constexpr float kTargetMargin = 1e-6f;
        // Frames last at most a sixteenth of the lookahead: short enough for the
        // patch count of dense material to stay that of settling sample by
        // sample, long enough to settle a rising edge with a patch per frame
        // rather than per sample (a patch lasts up to three lookaheads).
        static constexpr size_t kLookaheadPerFrame = 16;
        static constexpr size_t kMaxFrameLength = 256;
        // A peak renews a hold when the reduction in force reads it this close to the threshold.
        static constexpr float kHoldTolerance = 0.944f; // -0.5 dB

        // Crests closer in level than this ratio (0.0005 dB) count as equal, the
        // earlier winning, where the limiter places and compares them: a hair's
        // difference in the input (the last bits of a filter's rounding, say)
        // then moves none of its crests and holds where levels tie, as in
        // digital square waves.
        static constexpr float kTieRatio = 1.00006103515625f;
        static bool clearly_louder (float a, float b) noexcept { return a > b * kTieRatio; }

        Limiter() = default;
        ~Limiter() = default;
        Limiter (const Limiter&) = delete;
        Limiter& operator= (const Limiter&) = delete;

        // Sizes the storage for maxSampleRate and maxLookaheadMs and fills the
        // gain curve with 1.0. Allocates: call only while not processing.
        void init (size_t maxSampleRate, float maxLookaheadMs);

        void set_sample_rate (size_t sr);
        // With immediate, the new threshold replaces the current one without
        // rescaling gains already computed.
        void set_threshold (float gain, bool immediate);
        void set_lookahead (float ms);
        void set_attack (float ms);
        void set_release (float ms);
        void set_mode (LimiterMode m);

        void update_settings();

        // Forgets the signal seen so far, as init does, keeping the settings and
        // the storage: no allocation, so a host may call it from the audio thread.
        void clear() noexcept;

        // Samples that ms milliseconds span at rate, as the limiter counts them.
        static size_t samples_for (float ms, size_t rate) noexcept;
        // The longest settling frame for a lookahead, in samples.
        static size_t longest_frame_for (size_t lookaheadSamples) noexcept;

        // gain and sidechain are distinct arrays of count floats.
        void process (float* gain, const float* sidechain, size_t count);

        size_t get_lookahead() const noexcept { return lookahead; }
        size_t get_max_lookahead() const noexcept { return max_lookahead; }
        size_t get_sample_rate() const noexcept { return sample_rate; }
        float get_threshold() const noexcept { return threshold; }
        float get_lookahead_ms() const noexcept { return lookahead_ms; }
        size_t get_mode() const noexcept { return mode; }
        int32_t get_attack_len() const noexcept { return geometry.attack_len; }
        int32_t get_plateau_end() const noexcept { return geometry.plateau_end; }
        int32_t get_release_end() const noexcept { return geometry.release_end; }
        int32_t get_peak_offset() const noexcept { return geometry.peak_offset; }
        size_t get_frame_length() const noexcept { return geometry.frame_length; }

    private:
        enum UpdateFlags : size_t
        {
            FlagResetBuffer = 0x01,
            FlagLookahead   = 0x02,
            FlagMode        = 0x04,
            FlagTimes       = 0x08,
            FlagThreshold   = 0x10,
            FlagAll         = 0x1f
        };

        void tabulate_patch_shape();
        void apply_patch (float* peak, float g, float depth, int32_t from, int32_t to) noexcept;
        void write_open_patch (const float* until) noexcept;
        void close_open_patch() noexcept;
        void open_patch (float* peak, float g, int32_t from, float* covered) noexcept;
        void patch (float* peak, float level) noexcept;
        void patch_from_peak (float* peak, float level) noexcept;
        size_t largest_product (const float* frameGain) noexcept;
        // A frame's or a group's peak level, and the sample it is placed at.
        struct Peak
        {
            size_t at;
            float level;
        };
        static Peak place_peak (const float* levels, size_t count) noexcept;
        Peak settle_frame (float* frameGain);
        void renew_hold (float* frameGain, size_t loudest, float peak, bool patched);
        void gather_frames (const float* sidechain, size_t n);
        void settle_single_samples (const float* sidechain, size_t n);
        void open_frame (size_t k) noexcept;
        Peak settle_open_frame();
        void open_group (size_t k) noexcept;
        void complete_group();
        void confirm_candidates (int64_t upTo);
        bool is_crest (int64_t at, float level) const noexcept;
        float rise_of (int64_t at, float level) const noexcept;
        void hold_crest (int64_t at, float level, float rise);
        size_t next_above (const float* sidechain, size_t from, size_t to) const noexcept;
        float* gain_at (int64_t streamPosition) const noexcept;
        const float* level_at (int64_t streamPosition) const noexcept;
        void forget_frames();
        // Unity gain over the whole buffer, and the signal forgotten.
        void restart_curve() noexcept;
        size_t gain_length() const noexcept;
        size_t reach() const noexcept;
        void process_chunk (float* gain, const float* sidechain, size_t n);

        float threshold = 1.0f;
        float requested_threshold = 1.0f;
        float lookahead_ms = 0.0f;
        float max_lookahead_ms = 0.0f;
        float attack_ms = 0.0f;
        float release_ms = 0.0f;
        size_t max_lookahead = 0;
        size_t lookahead = 0;
        size_t head = 0;
        size_t max_sample_rate = 0;
        size_t sample_rate = 0;
        size_t update_flags = FlagAll;
        size_t mode = CubicPointed;
        // The patch's lengths and ramps, and the length of the frames that begin now.
        LimiterGeometry geometry;
        float* gain_buffer = nullptr;
        // |sidechain| at the same positions as the gains, for finding crests.
        float* level_buffer = nullptr;
        // S(i) for i in [0, geometry.release_end), tabulated per settings change.
        float* patch_shape = nullptr;
        // The latest patch is written past its peak only as far as it is read:
        // a later, deeper one makes most of it moot. Its peak, depth, the next
        // patch index to write and where it covers earlier patches no deeper;
        // none when open_peak is null.
        static constexpr int32_t kShortTail = 64;
        float* open_peak = nullptr;
        float open_depth = 0.0f;
        int32_t open_next = 0;
        float* open_covered = nullptr;
        std::unique_ptr<float[]> storage;
        size_t max_frame_length = 1;
        // The gain held notes keep, written into the curve as far as it is read.
        ReleaseTrack track;

        // Positions in the stream count samples since init or clear; only their
        // differences matter. The chunk being processed starts at position, at window.
        static constexpr int64_t kLongAgo = -(int64_t { 1 } << 60);
        int64_t position = 0;
        float* window = nullptr;
        float* level_window = nullptr;

        // The frame being gathered: its first sample's position, its length and
        // how many of its samples have come, the first of them maybe in earlier calls.
        bool frame_open = false;
        int64_t frame_first = 0;
        size_t gather_length = 1;
        size_t pending = 0;
        int64_t previous_frame_end = kLongAgo;
        int64_t last_patch_at = kLongAgo;
        // Half the plateau after the peak: how old the last patch must be before a
        // crest renews the hold; 0 in modes without such a plateau.
        size_t hold_renewal = 0;
        // The loudest sample of the last frame, waiting to be known as a crest.
        bool renewal_pending = false;
        int64_t renewal_at = 0;
        float renewal_level = 0.0f;

        // The group being gathered for crests: where it begins, how long it is,
        // how many of its samples have come, and its peak, unless a frame that
        // is the group placed it.
        bool group_open = false;
        int64_t group_first = 0;
        size_t group_length = 1;
        size_t group_count = 0;
        float group_peak = 0.0f;
        bool group_placed = false;
        int64_t group_peak_at = 0;
        // Group peaks waiting for the samples a longest frame after them, to be
        // known as crests or not.
        static constexpr size_t kCandidateMemory = 4;
        struct Candidate
        {
            int64_t at;
            float level;
        };
        Candidate candidates[kCandidateMemory] {};
        size_t candidate_count = 0;
        // What crests hand to the release track, for the settings in force.
        CrestHoldSettings crest_settings;
        // The last crest, and the last hold a crest made: its crest's position
        // and level, its gain before weighting, its weight and where it ends.
        int64_t last_crest_at = kLongAgo;
        float last_crest_level = 0.0f;
        bool hold_made = false;
        int64_t hold_at = 0, hold_end = 0;
        float hold_level = 0.0f, hold_gain = 1.0f, hold_weight = 0.0f;
    };
}
