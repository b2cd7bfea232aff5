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
    //
    // Peaks are settled in frames of a fixed number of samples counted from the
    // start of the stream (its loudest sample first, then largest first); a
    // partial frame waits for the next call. Each peak's patch is combined with
    // the curve by taking the smaller gain, so patches never compound. Both
    // together make the curve the same however the sidechain is split into
    // calls. In modes with a plateau after the peak, crests that a hold already
    // brings to the threshold renew it, so that a steady tone keeps one gain.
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
        int32_t get_attack_len() const noexcept { return attack_len; }
        int32_t get_plateau_end() const noexcept { return plateau_end; }
        int32_t get_release_end() const noexcept { return release_end; }
        int32_t get_peak_offset() const noexcept { return peak_offset; }
        size_t get_frame_length() const noexcept { return frame_length; }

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
        void apply_patch (float* peak, float g, float depth, int32_t from, int32_t to) noexcept;
        void write_open_patch (const float* until) noexcept;
        void close_open_patch() noexcept;
        void open_patch (float* peak, float g, int32_t from) noexcept;
        void patch (float* peak, float level) noexcept;
        void patch_from_peak (float* peak, float level) noexcept;
        size_t largest_product (const float* frameGain) noexcept;
        void settle_frame (float* frameGain);
        void renew_hold (float* frameGain, size_t loudest, bool patched);
        void gather_frames (float* window, const float* sidechain, size_t n);
        void forget_frames();
        // Unity gain over the whole buffer, frames counted afresh from its start.
        void restart_curve() noexcept;
        size_t gain_length() const noexcept;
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
        // S(i) for i in [0, release_end), tabulated per settings change.
        float* patch_shape = nullptr;
        // The latest patch is written past its peak only as far as it is read:
        // a later, deeper one makes most of it moot. Its peak, depth and the next
        // patch index to write; none when open_peak is null.
        static constexpr int32_t kShortTail = 64;
        float* open_peak = nullptr;
        float open_depth = 0.0f;
        int32_t open_next = 0;
        std::unique_ptr<float[]> storage;
        size_t max_frame_length = 1;
        // Length of the frames that begin now, and of the frame being gathered.
        size_t frame_length = 1;
        size_t gather_length = 1;
        // Magnitudes of the frame being gathered; its first pending samples
        // arrived in earlier calls and sit just before the current chunk.
        float frame_level[kMaxFrameLength] {};
        size_t pending = 0;
        // Stream positions, in samples, of the frame being settled and of the last
        // patch's peak; they start far apart, so that the first crest may renew.
        static constexpr size_t kLongAgo = size_t { 1 } << 30;
        size_t frame_start = kLongAgo;
        size_t last_patch_at = 0;
        // Half the plateau after the peak: how old the last patch must be before a
        // crest renews the hold; 0 in modes without such a plateau.
        size_t hold_renewal = 0;
        // The loudest sample of the last frame, waiting to be known as a crest.
        bool crest_pending = false;
        size_t crest_at = 0;
        float crest_level = 0.0f;
    };
}
