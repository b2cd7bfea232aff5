#pragma once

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
    class Limiter
    {
    public:
        static constexpr size_t kChunkSize = 8192;
        static constexpr size_t kPatchesPerTargetStep = 32;
        static constexpr float kTargetStepFactor = 0.9886f;
        static constexpr float kTargetMargin = 1e-6f;
        // The chunk's peak is tracked per block of this many samples, with a
        // tournament over the blocks, so that a patch only rescans what it touched.
        static constexpr size_t kPeakBlockSize = 32;
        static constexpr size_t kPeakBlocks = kChunkSize / kPeakBlockSize;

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

        // Samples that ms milliseconds span at rate, as the limiter counts them.
        static size_t samples_for (float ms, size_t rate) noexcept;

        // gain and sidechain are distinct arrays of count floats.
        void process (float* gain, const float* sidechain, size_t count);

        size_t get_lookahead() const noexcept { return lookahead; }
        size_t get_max_lookahead() const noexcept { return max_lookahead; }
        size_t get_sample_rate() const noexcept { return sample_rate; }
        float get_threshold() const noexcept { return threshold; }
        float get_lookahead_ms() const noexcept { return lookahead_ms; }
        size_t get_mode() const noexcept { return mode; }
        int32_t get_attack_len() const noexcept { return attack_len; }
        int32_t get_plateau_end() const noexcept { return plateau_end; }
        int32_t get_release_end() const noexcept { return release_end; }
        int32_t get_peak_offset() const noexcept { return peak_offset; }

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

        void compute_shapes (size_t family);
        void tabulate_patch_shape();
        void apply_patch (float* start, float v);
        void measure (const float* window, const float* sidechain, size_t from, size_t to);
        void update_block_peaks (size_t from, size_t to, size_t n);
        size_t find_peak() const noexcept;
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
        int32_t attack_len = 0;
        int32_t plateau_end = 0;
        int32_t release_end = 0;
        int32_t peak_offset = 0;
        float attack_shape[4] {};
        float release_shape[4] {};
        float* gain_buffer = nullptr;
        float* scratch = nullptr;
        float* patch_shape = nullptr;   // S(i) for i in [0, release_end), tabulated per settings change
        std::unique_ptr<float[]> storage;
        float block_peak[kPeakBlocks] {};
        uint32_t block_peak_at[kPeakBlocks] {};
        // peak_tree[1] is the block holding the chunk's peak; node i plays 2i against 2i + 1.
        uint16_t peak_tree[2 * kPeakBlocks] {};
        // Blocks from this index on hold no chunk samples (peak -1), so a short chunk updates only its own.
        size_t peak_blocks_in_use = 0;
    };
}
