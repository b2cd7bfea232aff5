#pragma once

#include "dsp/CrestHold.h"
#include "dsp/Limiter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace reference
{
    // The release track in its plain form: every position evaluated one by one,
    // every state kept, every hold scanned at every position.
    class ReleaseTrack
    {
    public:
        using GainAt = std::function<float* (int64_t)>;

        void set_release (size_t samples);
        void clear();
        void add (int64_t from, int64_t to, float level, const GainAt& gainAt);
        void end_hold (int64_t from, int64_t cut);
        void advance (int64_t until, const GainAt& gainAt);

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

        void evaluate (int64_t t, bool segmentBegins, const GainAt& gainAt);

        std::vector<Hold> holds;
        float alpha = 1.0f;
        std::vector<float> power, ramp;
        int64_t next = 0;
        // A new release time takes over where the track was written up to, and
        // no hold rewrites it before there.
        int64_t rewrite_floor = 0;
        bool begin_pending = false;
        int64_t segment_start = 0;
        float segment_target = 1.0f;
        State origin;
        std::map<int64_t, State> states;
    };

    // The lookahead limiter in its plain form: it keeps every sidechain magnitude
    // beside its gain, rescans the frame after every patch, evaluates the ramps
    // sample by sample inside each patch, and checks that every patch settles its
    // peak. The optimised limiter must produce exactly its gain curves.
    class Limiter
    {
    public:
        static constexpr size_t kChunkSize = 8192;
        static constexpr float kTargetMargin = 1e-6f;
        static constexpr float kHoldTolerance = lsp::dspu::Limiter::kHoldTolerance;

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
        void set_mode (lsp::dspu::LimiterMode m);

        void update_settings();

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

        size_t samples_for (float ms, size_t rate) const noexcept;
        float shape_at (int32_t i) const noexcept;
        void tabulate_shape();
        void apply_patch (float* peak, float g, int32_t from);
        void settle_peak (float* peak, float level, float g);
        void settle_frame (int64_t first, size_t length);
        void complete_group (int64_t first, size_t length);
        void confirm (int64_t at, float level);
        float* gain_at (int64_t streamPosition) noexcept;
        void forget_signal();
        size_t index_of (int64_t streamPosition) const noexcept;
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
        size_t mode = lsp::dspu::CubicPointed;
        // The patch's lengths and ramps, and the length of the frames that begin now.
        lsp::dspu::LimiterGeometry geometry;
        std::vector<float> shape;
        float* gain_buffer = nullptr;
        // |sidechain| at the same positions as gain_buffer.
        float* level_buffer = nullptr;
        std::unique_ptr<float[]> storage;
        size_t reach = 0;
        size_t max_frame_length = 1;
        // Stream position (samples since init) of the current chunk's first sample,
        // which lies at buffer index head + max_lookahead.
        int64_t position = 0;
        // The frame being gathered (length 0 when none): its first sample's position.
        int64_t frame_first = 0;
        size_t frame_length_open = 0;
        int64_t previous_frame_end = 0;
        int64_t last_patch_at = 0;
        // The last frame's loudest sample, by its stream position.
        bool has_crest = false;
        int64_t crest_position = 0;
        float crest_level = 0.0f;
        // The crest group being gathered (length 0 when none) and the last one.
        int64_t group_first = 0;
        size_t group_length = 0;
        // Group peaks waiting for the samples a longest frame after them.
        struct Candidate
        {
            int64_t at;
            float level;
        };
        std::vector<Candidate> candidates;
        lsp::dspu::CrestHoldSettings crest_settings;
        int64_t last_crest_at = 0;
        float last_crest_level = 0.0f;
        // The latest hold a crest made.
        bool hold_made = false;
        int64_t hold_at = 0, hold_end = 0;
        float hold_level = 0.0f, hold_gain = 1.0f, hold_weight = 0.0f;
        ReleaseTrack track;
    };
}
