#pragma once

#include "dsp/BlockDelay.h"
#include "dsp/CeilingSchedule.h"

#include <cstddef>
#include <cstdint>

namespace lsp::dspu
{
    // The last stage of true-peak limiting: it reads the limited output itself
    // as a DAC reconstructs it, and lowers the gain a little, smoothly, where
    // that reading would pass the ceiling.
    //
    // The limiter keeps its sidechain's reading of the input under the
    // ceiling, but the output is the input times a moving gain, read by other
    // interpolators: what lies near the Nyquist frequency, between the
    // sidechain's quarter-sample points, or in the sidebands of a fast attack
    // or release can reconstruct a little higher. The guard reads the output
    // finely (eight points per sample by a 128-tap windowed sinc, flat to
    // 0.47 of the rate, each crest refined by a parabola, and by the short
    // interpolator BS.1770 meters use) wherever the limited sidechain reading
    // comes within kCandidateRatio of the ceiling (elsewhere nothing can pass
    // it), and where the output would read over kTriggerRatio of the ceiling it
    // multiplies a raised-cosine dip, kDipHalf samples either side, into one
    // gain for all channels. Everything it does is a function of the stream:
    // the output is the input delayed by kDelay samples wherever nothing
    // passes, bit for bit.
    class TruePeakGuard
    {
    public:
        static constexpr size_t kMaxChannels = 2;
        static constexpr size_t kReadHalf = 64;
        static constexpr size_t kDipHalf = 8;
        // How many dips' reach before a new dip the crests are read again.
        static constexpr size_t kRecheck = 2;
        // Host samples the output waits: the reading's window ahead, and the reach
        // back of a dip and of the dips it may make the crests before it need.
        static constexpr size_t kDelay = kReadHalf + 1 + (kRecheck + 1) * (kDipHalf + 1);
        // The limited sidechain readings from which the output is read finely:
        // at crests under a smooth gain (-0.5 dB), anywhere under a gain that
        // bends sharply (-1.5 dB) within kSmoothReach samples.
        static constexpr float kCandidateRatio = 0.944060876f;
        static constexpr float kRoughCandidateRatio = 0.841395142f;
        static constexpr size_t kSmoothReach = 16;
        // The largest second difference of a smooth gain, per sample.
        static constexpr float kSmoothBend = 1e-4f;
        // A crest reading over kTriggerRatio of the ceiling (+0.002 dB: meters that
        // show hundredths read the ceiling) is brought to kTargetRatio of it
        // (-0.005 dB), a little under, so that dips made later nearby cannot
        // lift it over; a crest the limiter brought to the ceiling itself is
        // left alone.
        static constexpr float kTriggerRatio = 1.000230285f;
        static constexpr float kTargetRatio = 0.999424533f;

        TruePeakGuard() = default;
        TruePeakGuard (const TruePeakGuard&) = delete;
        TruePeakGuard& operator= (const TruePeakGuard&) = delete;

        // Sizes the storage for a sidechain reading delay of up to maxReadingDelay
        // samples. Allocates: call only while not processing.
        void init (size_t maxReadingDelay);
        // The rate, for the way BS.1770 meters read at it.
        void set_sample_rate (double sampleRate) noexcept;
        // How far the limiter's gain lags the sidechain readings, in host samples.
        void set_reading_delay (size_t samples) noexcept;
        // The ceiling for the samples that arrive from now on, standing still;
        // those already waiting keep the one they came with.
        void set_threshold (float ceiling) noexcept { ceilings.reset (ceiling); }
        // The sidechain's glide of the ceiling, for the samples it reads as they
        // reach the guard, `lag` samples later.
        void follow_glide (CeilingSchedule::Glide glide, int64_t lag) noexcept
        {
            glide.start += lag;
            ceilings.add (glide);
        }
        // Whether another glide would have to take the last one's place.
        bool glides_full() const noexcept { return ceilings.full(); }
        // Forgets the stream: silence delayed, no dips. The first `dropped`
        // samples that come are read as the silence they leave: a host's delay
        // compensation, and the renderer, drop what comes before the output
        // lines up with the input (the start of Air's pre-ringing), and without
        // it the waveform starts where that was cut.
        void clear (size_t dropped = 0) noexcept;

        // Guards count samples of the limited output in place, delaying them by
        // kDelay. readings[c] are the sidechain's four readings per sample of the
        // audio that arrives now, gain the limiter's gain for the output.
        void process (float* const* channels, size_t numChannels, const float* const* readings, const float* gain, size_t count) noexcept;

    private:
        static constexpr size_t kFinePhases = 8;
        static constexpr int kRepeats = 8;
        // Samples taken in at once.
        static constexpr size_t kChunk = 128;
        // How far back from the newest sample anything is read or changed: the
        // outputs, and the reading windows of the crests read again.
        static constexpr size_t kHistory = 2 * kReadHalf + kRecheck * (kDipHalf + 1) + kSmoothReach + 2;
        static constexpr size_t kLength = kHistory + kChunk;

        void process_chunk (float* const* channels, const float* const* readings, const float* gain, size_t offset, size_t n) noexcept;
        size_t index_of (int64_t at) const noexcept { return static_cast<size_t> (at - base); }
        float fine_reading (int64_t at) const noexcept;
        void dip (int64_t at, float factor) noexcept;
        bool settle (int64_t at) noexcept;
        void guard (int64_t at) noexcept;

        // The ceiling of each sample as it arrives, in stream positions.
        CeilingSchedule ceilings;
        void fill_thresholds (float* dst, size_t n) noexcept;
        size_t channel_count = 1;
        size_t meter_factor = 4;
        // The sidechain's largest reading per sample, delayed to meet its gain.
        BlockDelay reading_delay;
        float last_reading = 0.0f;
        // From stream position base on: the output, the limited reading around
        // each sample, the limiter's gain, the guard's and the ceiling each
        // sample came with.
        float audio[kMaxChannels][kLength] {};
        float predicted[kLength] {};
        float gains[kLength] {};
        float dips[kLength] {};
        float thresholds[kLength] {};
        int64_t base = 0;
        int64_t position = 0;
        int64_t audible_from = 0;
    };
}
