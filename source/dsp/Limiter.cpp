#include "dsp/Limiter.h"

#include "dsp/ArrayCopy.h"
#include "dsp/DspRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace lsp::dspu
{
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

        // The largest of levels, four lanes at a time.
        float largest_of (const float* levels, size_t count) noexcept
        {
            float lanes[4] = { levels[0], levels[0], levels[0], levels[0] };
            size_t k = 0;
            for (; k + 4 <= count; k += 4)
                for (size_t j = 0; j < 4; ++j)
                    lanes[j] = std::max (lanes[j], levels[k + j]);
            for (; k < count; ++k)
                lanes[0] = std::max (lanes[0], levels[k]);
            return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
        }

        // The depth of a patch for the target gain g. 1 - g rounds, and where it
        // rounds down the plateau 1 - depth lands above g: a frame's loudest
        // sample then leaves its neighbours above the threshold, and each takes a
        // patch of its own (a whole attack long) — under deep, steady reduction,
        // every sample. One step up brings 1 - depth under g, since it is exact
        // for depths from a half on.
        inline float patch_depth (float g) noexcept
        {
            const float depth = 1.0f - g;
            return 1.0f - depth > g ? std::nextafter (depth, 2.0f) : depth;
        }
    }

    void Limiter::init (size_t maxSampleRate, float maxLookaheadMs)
    {
        max_lookahead = static_cast<size_t> (static_cast<float> (maxSampleRate) * (maxLookaheadMs * 0.001f));

        // The longest patch spans A + R + 1 <= 3M + 1 samples; rounded up to keep
        // alignment. A frame begun before the lookahead was shortened may reach
        // up to a frame further back than the live region: room for it precedes
        // the gain buffer.
        const size_t gainLength = gain_length();
        const size_t shapeLength = (3 * max_lookahead + 1 + kAlignFloats) & ~(kAlignFloats - 1);
        storage.reset (new float[kMaxFrameLength + 2 * gainLength + shapeLength + kAlignFloats]);

        const auto address = reinterpret_cast<std::uintptr_t> (storage.get() + kMaxFrameLength);
        const auto misalignment = (address / sizeof (float)) % kAlignFloats;
        gain_buffer = storage.get() + kMaxFrameLength + (misalignment == 0 ? 0 : kAlignFloats - misalignment);
        level_buffer = gain_buffer + gainLength;
        patch_shape = level_buffer + gainLength;

        fill (patch_shape, 0.0f, shapeLength);
        restart_curve();
        // The shape table is sized here: tabulate it afresh.
        update_flags |= FlagTimes;

        max_sample_rate = maxSampleRate;
        max_lookahead_ms = maxLookaheadMs;
    }

    // How far past the current chunk's start a patch may reach: its attack
    // starts up to a lookahead back, its release ends up to two lookaheads on.
    size_t Limiter::reach() const noexcept
    {
        return 3 * max_lookahead;
    }

    // Live data lies in [W - M, W + reach); the buffer shifts once head passes 8M.
    size_t Limiter::gain_length() const noexcept
    {
        return 9 * max_lookahead + reach() + kChunkSize;
    }

    void Limiter::clear() noexcept
    {
        if (gain_buffer == nullptr)
            return;

        restart_curve();
        // No computed gain is left to take a lower threshold gradually.
        threshold = requested_threshold;
    }

    void Limiter::restart_curve() noexcept
    {
        fill (gain_buffer - kMaxFrameLength, 1.0f, kMaxFrameLength + gain_length());
        fill (level_buffer, 0.0f, gain_length());
        forget_frames();
        head = 0;
    }

    size_t Limiter::samples_for (float ms, size_t rate) noexcept
    {
        return static_cast<size_t> (ms * 0.001f * static_cast<float> (rate));
    }

    // The signal seen so far is forgotten: the partial frame and group, the open
    // patch and the crests remembered.
    void Limiter::forget_frames()
    {
        open_peak = nullptr;
        position = 0;
        frame_open = false;
        pending = 0;
        previous_frame_end = kLongAgo;
        last_patch_at = kLongAgo;
        renewal_pending = false;
        group_open = false;
        candidate_count = 0;
        last_crest_at = kLongAgo;
        hold_made = false;
        track.clear();
    }

    size_t Limiter::longest_frame_for (size_t lookaheadSamples) noexcept
    {
        return std::clamp<size_t> (lookaheadSamples / kLookaheadPerFrame, 1, kMaxFrameLength);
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

        // The open patch is written out with the settings it was made with.
        close_open_patch();

        if ((update_flags & FlagResetBuffer) != 0 && gain_buffer != nullptr)
        {
            // The live region and the next chunk: patches made at the old rate are gone.
            fill (gain_buffer + head, 1.0f, max_lookahead + reach() + kChunkSize);
            fill (level_buffer + head, 0.0f, max_lookahead + reach() + kChunkSize);
            // Frames restart with the new rate; the partial one is forgotten with the curve.
            forget_frames();
        }

        // A change of lookahead or rate always reaches this sample count, whatever raised the flags.
        lookahead = std::min (samples_for (lookahead_ms, sample_rate), max_lookahead);
        max_frame_length = longest_frame_for (lookahead);

        if ((update_flags & FlagThreshold) != 0 && threshold > requested_threshold && gain_buffer != nullptr)
        {
            // Gains already computed but not yet output must obey the lower threshold
            // too, the held notes' among them.
            track.set_curve (gain_buffer + head + max_lookahead, position);
            track.advance (position);
            const float ratio = requested_threshold / threshold;
            float* gains = gain_buffer + head;
            for (size_t k = 0; k < max_lookahead; ++k)
                gains[k] *= ratio;
        }
        threshold = requested_threshold;

        geometry = limiter_geometry (mode, samples_for (attack_ms, sample_rate), samples_for (release_ms, sample_rate),
                                     lookahead, max_frame_length);
        // The holding variants' plateau after the peak, not the frame-long top of the others.
        const bool holds = mode % 4 == VariantFlat || mode % 4 == VariantHeld;
        hold_renewal = holds ? static_cast<size_t> (std::max (geometry.plateau_end - geometry.peak_offset, 0) / 2) : 0;
        // Each stage of the release track takes the release time, the length of a patch's release.
        track.set_release (static_cast<size_t> (geometry.release_end - geometry.peak_offset - 1));
        crest_settings = crest_hold_settings (sample_rate, geometry.release_end);

        tabulate_patch_shape();

        update_flags = 0;
    }

    // S(i) over the whole patch. The peak itself takes the full reduction:
    // S(A) = 1, where a release formula lands a few ulps short.
    void Limiter::tabulate_patch_shape()
    {
        if (patch_shape == nullptr)
            return;

        const int32_t a = geometry.attack_len;
        const int32_t p = geometry.plateau_end;
        const int32_t e = std::min (geometry.release_end, static_cast<int32_t> (3 * max_lookahead + 1));
        const float* as = geometry.attack_shape;
        const float* rs = geometry.release_shape;
        float* shape = patch_shape;

        switch (mode / 4)
        {
            case FamilyCubic:
                for (int32_t i = 0; i < a; ++i)
                {
                    const auto x = static_cast<float> (i);
                    shape[i] = ((as[3] * x + as[2]) * x + as[1]) * x + as[0];
                }
                for (int32_t i = p; i < e; ++i)
                {
                    const auto x = static_cast<float> (i);
                    shape[i] = ((rs[3] * x + rs[2]) * x + rs[1]) * x + rs[0];
                }
                break;
            case FamilyExp:
                for (int32_t i = 0; i < a; ++i)
                    shape[i] = as[1] * std::exp (as[2] * static_cast<float> (i)) + as[0];
                for (int32_t i = p; i < e; ++i)
                    shape[i] = rs[1] * std::exp (rs[2] * static_cast<float> (i - p)) + rs[0];
                break;
            case FamilyLinear:
                for (int32_t i = 0; i < a; ++i)
                    shape[i] = as[1] * static_cast<float> (i) + as[0];
                for (int32_t i = p; i < e; ++i)
                    shape[i] = rs[1] * static_cast<float> (i) + rs[0];
                break;
            default:
                break;
        }

        for (int32_t i = a; i < p; ++i)
            shape[i] = 1.0f;
        if (geometry.peak_offset < e)
            shape[geometry.peak_offset] = 1.0f;

        // Within [0, 1], rising to the peak and falling after it, ulp by ulp as
        // the formulas are: a later patch no shallower than an earlier one then
        // lies at or under it everywhere past its own peak, exactly.
        for (int32_t i = 0; i < e; ++i)
            shape[i] = std::clamp (shape[i], 0.0f, 1.0f);
        for (int32_t i = 1; i <= std::min (geometry.peak_offset, e - 1); ++i)
            shape[i] = std::max (shape[i], shape[i - 1]);
        for (int32_t i = geometry.peak_offset + 1; i < e; ++i)
            shape[i] = std::min (shape[i], shape[i - 1]);
    }

    // Lowers gains to the patch for the target gain g for i in [from, to), where
    // the gain is higher: at the peak g itself, elsewhere 1 - S(i) * depth.
    void Limiter::apply_patch (float* peak, float g, float depth, int32_t from, int32_t to) noexcept
    {
        float* __restrict start = peak - geometry.peak_offset;
        const float* __restrict shape = patch_shape;
        const int32_t beforePeak = std::min (to, geometry.peak_offset);
        for (int32_t i = from; i < beforePeak; ++i)
            start[i] = std::min (start[i], std::max (1.0f - shape[i] * depth, 0.0f));
        if (from <= geometry.peak_offset && geometry.peak_offset < to)
            *peak = std::min (*peak, std::max (g, 0.0f));
        for (int32_t i = std::max (from, geometry.peak_offset + 1); i < to; ++i)
            start[i] = std::min (start[i], std::max (1.0f - shape[i] * depth, 0.0f));
    }

    // Writes the open patch's gains at positions before until.
    void Limiter::write_open_patch (const float* until) noexcept
    {
        if (open_peak == nullptr)
            return;
        const auto end = static_cast<int32_t> (std::min<std::ptrdiff_t> (until - (open_peak - geometry.peak_offset), geometry.release_end));
        if (end > open_next)
        {
            apply_patch (open_peak, 1.0f - open_depth, open_depth, open_next, end);
            open_next = end;
        }
    }

    void Limiter::close_open_patch() noexcept
    {
        if (open_peak == nullptr)
            return;
        apply_patch (open_peak, 1.0f - open_depth, open_depth, open_next, geometry.release_end);
        open_peak = nullptr;
    }

    // A new patch for the target gain g at peak, from patch index from on;
    // covered is the first position from which it lies at or under any patch
    // no deeper whose peak is earlier (past its peak, or for a hold, past its
    // crest). Past a patch's peak, of two patches the later and no shallower one
    // lies at or under the other (the shape falls after its peak, and 1 - S *
    // depth rounds monotonically). So when the new patch is later and no
    // shallower than the open one, the open one is written only up to where the
    // new one covers it and the new one stays open past its peak; when it is
    // earlier and no deeper, it is written only up to where the open one covers
    // it, which stays open; otherwise the open patch is written in full and the
    // new one opens.
    void Limiter::open_patch (float* peak, float g, int32_t from, float* covered) noexcept
    {
        const float depth = patch_depth (g);
        if (open_peak != nullptr && peak < open_peak && depth <= open_depth)
        {
            const auto reach = static_cast<int32_t> (std::min<std::ptrdiff_t> (open_covered - (peak - geometry.peak_offset), geometry.release_end));
            apply_patch (peak, g, depth, from, std::max (reach, from));
            return;
        }
        if (open_peak != nullptr && peak > open_peak && depth >= open_depth)
        {
            write_open_patch (covered);
            open_peak = nullptr;
        }
        close_open_patch();

        // A short tail costs less written at once than kept open.
        if (geometry.release_end - geometry.peak_offset <= kShortTail)
        {
            apply_patch (peak, g, depth, from, geometry.release_end);
            return;
        }
        apply_patch (peak, g, depth, from, std::min (geometry.peak_offset + 1, geometry.release_end));
        open_peak = peak;
        open_depth = depth;
        open_next = geometry.peak_offset + 1;
        open_covered = covered;
    }

    void Limiter::patch_from_peak (float* peak, float level) noexcept
    {
        open_patch (peak, (threshold - kTargetMargin) / level, geometry.peak_offset, peak + 1);
    }

    // Brings the gain at peak down so that level x gain reads at most the
    // threshold, with a patch of the mode's shape around it: the peak takes the
    // target gain g, and every gain the patch covers becomes the smaller of
    // itself and 1 - S(i)(1 - g).
    void Limiter::patch (float* peak, float level) noexcept
    {
        open_patch (peak, (threshold - kTargetMargin) / level, 0, peak + 1);

        // Rounding can leave the product a step above; the peak must come down,
        // or the frame would pick it again for ever.
        while (level * *peak > threshold)
            *peak = std::nextafter (*peak, 0.0f);
    }

    // Index of the largest level x gain in the frame, the earliest among equals.
    size_t Limiter::largest_product (const float* frameGain) noexcept
    {
        const size_t length = gather_length;
        const float* levels = level_at (frame_first);
        size_t m = 0;
        float largest = levels[0] * frameGain[0];
        for (size_t k = 1; k < length; ++k)
        {
            const float x = levels[k] * frameGain[k];
            m = x > largest ? k : m;
            largest = x > largest ? x : largest;
        }
        return m;
    }

    // Settles the frame whose gains start at frameGain. When any of its samples
    // reads above the threshold, its peak is patched first (at the earliest
    // sample within the tie ratio of it, for its level): no sample of the frame
    // needs more reduction, and the patch holds full depth a frame either side,
    // so that patch settles the frame at once, and a crest is never left to a
    // shallower neighbour's patch.
    // Then what still reads above is patched, largest first. Each patch brings
    // its peak to the threshold for good, since gains only fall, so a frame
    // takes at most one patch per sample.
    Limiter::Peak Limiter::settle_frame (float* frameGain)
    {
        const size_t length = gather_length;
        float* frameEnd = frameGain + length;
        write_open_patch (frameEnd);
        track.advance (frame_first + static_cast<int64_t> (length));
        const float* levels = level_at (frame_first);
        const auto [loudest, peak] = place_peak (levels, length);

        bool patched = false;
        for (;;)
        {
            const size_t m = largest_product (frameGain);
            if (! (levels[m] * frameGain[m] > threshold))
                break;
            // The first patch, at the peak, holds full depth across the frame.
            const size_t at = patched ? m : loudest;
            patch (frameGain + at, patched ? levels[m] : peak);
            write_open_patch (frameEnd);
            last_patch_at = frame_first + static_cast<int64_t> (at);
            patched = true;
        }

        if (hold_renewal > 0)
            renew_hold (frameGain, loudest, peak, patched);
        else
            renewal_pending = false;
        previous_frame_end = frame_first + static_cast<int64_t> (length) - 1;
        return { loudest, peak };
    }

    // A crest that an earlier patch's plateau already holds at the threshold takes
    // no patch of its own, so a plateau would end after the first of a train of
    // equal crests and the gain would dip between them. In modes that hold, the
    // loudest sample of a frame renews the hold when the next frame, right after
    // it, is no louder (so that it is a crest), the last patch is half-way through
    // its plateau, and the reduction in force reads it near the threshold. The
    // renewal reaches from that crest on: before it, the plateau holding it is
    // already lower.
    void Limiter::renew_hold (float* frameGain, size_t loudest, float peak, bool patched)
    {
        if (! patched && renewal_pending && previous_frame_end + 1 == frame_first && ! clearly_louder (peak, renewal_level))
        {
            // The crest lies in the last frame, just before this one.
            float* crest = frameGain - (frame_first - renewal_at);
            if (renewal_at - last_patch_at >= static_cast<int64_t> (hold_renewal) && renewal_level > threshold
                && renewal_level * *crest >= threshold * kHoldTolerance)
            {
                patch_from_peak (crest, renewal_level);
                write_open_patch (frameGain + gather_length);
                last_patch_at = renewal_at;
            }
        }

        renewal_pending = true;
        renewal_at = frame_first + static_cast<int64_t> (loudest);
        renewal_level = peak;
    }

    float* Limiter::gain_at (int64_t streamPosition) const noexcept
    {
        return window + (streamPosition - position);
    }

    const float* Limiter::level_at (int64_t streamPosition) const noexcept
    {
        return level_window + (streamPosition - position);
    }

    // Index of the first sample in [from, to) above the threshold, or to. Eight
    // samples are tested at once, so that quiet stretches pass quickly.
    size_t Limiter::next_above (const float* sidechain, size_t from, size_t to) const noexcept
    {
        constexpr size_t kStride = 8;
        size_t k = from;
        for (; k + kStride <= to; k += kStride)
        {
            // Counted, so that the compiler tests the eight at once; NaN and
            // infinity count as above, as their finite magnitude is.
            unsigned above = 0;
            for (size_t j = 0; j < kStride; ++j)
                above += ! (std::fabs (sidechain[k + j]) <= threshold) ? 1u : 0u;
            if (above > 0)
                break;
        }
        for (; k < to; ++k)
            if (finite_magnitude (sidechain[k]) > threshold)
                return k;
        return to;
    }

    // A frame begins at the chunk's sample k, with the length in force now.
    void Limiter::open_frame (size_t k) noexcept
    {
        frame_open = true;
        frame_first = position + static_cast<int64_t> (k);
        gather_length = geometry.frame_length;
        pending = 0;
    }

    Limiter::Peak Limiter::settle_open_frame()
    {
        frame_open = false;
        return settle_frame (gain_at (frame_first));
    }

    // A group begins at the chunk's sample k.
    void Limiter::open_group (size_t k) noexcept
    {
        group_open = true;
        group_first = position + static_cast<int64_t> (k);
        group_length = max_frame_length;
        group_count = 0;
        group_placed = false;
    }

    // The peak of count levels, placed at the earliest sample within the tie ratio of it.
    Limiter::Peak Limiter::place_peak (const float* levels, size_t count) noexcept
    {
        const float peak = largest_of (levels, count);
        size_t at = 0;
        while (clearly_louder (peak, levels[at]))
            ++at;
        return { at, peak };
    }

    // The group's peak (the earliest sample within the tie ratio of its
    // largest) is the one sample of it that may be a crest.
    void Limiter::complete_group()
    {
        if (! group_placed)
        {
            const auto placed = place_peak (level_at (group_first), group_count);
            group_peak = placed.level;
            group_peak_at = group_first + static_cast<int64_t> (placed.at);
        }
        // Candidates come a group apart, so that two at most wait for their window.
        if (candidate_count == kCandidateMemory)
            confirm_candidates (candidates[0].at + static_cast<int64_t> (max_frame_length));
        candidates[candidate_count++] = { group_peak_at, group_peak };
        group_open = false;
    }

    // Candidates whose window (a longest frame either side) ends at or before
    // upTo, in order: those that are crests hand their gain to the track.
    void Limiter::confirm_candidates (int64_t upTo)
    {
        const auto H = static_cast<int64_t> (max_frame_length);
        size_t done = 0;
        for (; done < candidate_count && candidates[done].at + H <= upTo; ++done)
        {
            const Candidate& c = candidates[done];
            if (is_crest (c.at, c.level))
                hold_crest (c.at, c.level, rise_of (c.at, c.level));
        }
        std::copy (candidates + done, candidates + candidate_count, candidates);
        candidate_count -= done;
    }

    // A crest is louder than every sample a longest frame before it (the earlier
    // of equals winning) and no sample a longest frame after it is clearly
    // louder: a property of the signal, wherever its frames and groups began.
    bool Limiter::is_crest (int64_t at, float level) const noexcept
    {
        const float* l = level_at (at);
        const size_t H = max_frame_length;
        return clearly_louder (level, largest_of (l - H, H)) && ! clearly_louder (largest_of (l + 1, H), level);
    }

    // The crest's rise: back from it while samples within kRiseRatio of it come
    // at least every bridge (so that a melody riding a bass note's crest reads
    // as the bass note's crest), and none is clearly louder than it (its own
    // rise, not a louder moment before), to where the level crossed
    // kRiseRatio of it (read straight between the two samples either side);
    // no further than the longest rise that counts.
    float Limiter::rise_of (int64_t at, float level) const noexcept
    {
        const float* l = level_at (at);
        const float target = level * kRiseRatio;
        const auto longest = static_cast<ptrdiff_t> (crest_settings.longest_rise);
        const auto bridge = static_cast<ptrdiff_t> (crest_settings.bridge);
        ptrdiff_t reached = 0, gap = 0;
        for (ptrdiff_t d = 1; d <= longest; ++d)
        {
            const float x = l[-d];
            if (clearly_louder (x, level))
                return static_cast<float> (reached);
            if (x >= target)
            {
                reached = d;
                gap = 0;
            }
            else if (++gap > bridge)
                break;
        }
        if (reached >= longest)
            return crest_settings.longest_rise;
        const float first = l[-reached], before = l[-reached - 1];
        return static_cast<float> (reached) + (first - target) / (first - before);
    }

    // The crest hands its share of the reduction to the release track. Its
    // gain is drawn to the last hold when that is a trace deeper, and it ends
    // that hold just after it, once it is surely confirmed (two groups on), as
    // far as the two are one note's.
    void Limiter::hold_crest (int64_t at, float level, float rise)
    {
        const float similarity = last_crest_at != kLongAgo ? hold_succession (level, last_crest_level) : 0.0f;
        const CrestHold hold = crest_hold (crest_settings, rise, at - last_crest_at, similarity);
        last_crest_at = at;
        last_crest_level = level;
        if (hold.weight == 0.0f)
            return;

        const bool previousInForce = hold_made && at <= hold_end;
        const float held = held_gain ((threshold - kTargetMargin) / level, previousInForce, hold_gain);
        track.add (at, at + hold.length, std::max (1.0f - patch_depth (weighted_gain (held, hold.weight)), 0.0f));
        if (previousInForce)
        {
            const float ends = hold.weight * hold_succession (level, hold_level) * next_crest_share (at - hold_at, hold_end - hold_at);
            const int64_t cut = at + 2 * static_cast<int64_t> (max_frame_length);
            if (ends > 0.0f && cut < hold_end)
            {
                track.end_hold (hold_at, cut);
                if (ends < 1.0f)
                    track.add (cut, hold_end, weighted_gain (weighted_gain (hold_gain, hold_weight), 1.0f - ends));
            }
        }
        // For renewals the hold stands for a patch up to its end: a held note needs none.
        last_patch_at = std::max (last_patch_at, at + static_cast<int64_t> (hold.weight * static_cast<float> (hold.length)));
        hold_made = true;
        hold_at = at;
        hold_end = at + hold.length;
        hold_level = level;
        hold_gain = held;
        hold_weight = hold.weight;
    }

    // Frames of one sample in a mode without renewals (the shortest attacks):
    // each sample that reads above the threshold is patched, in order.
    void Limiter::settle_single_samples (const float* sidechain, size_t n)
    {
        for (size_t k = 0; k < n; ++k)
        {
            write_open_patch (window + k + 1);
            const float level = finite_magnitude (sidechain[k]);
            // A sample above the threshold is a frame of its own, read with the
            // track written up to it, after the crests whose window it closes.
            if (level > threshold)
            {
                confirm_candidates (position + static_cast<int64_t> (k));
                track.advance (position + static_cast<int64_t> (k) + 1);
            }
            if (level * window[k] > threshold)
            {
                patch (window + k, level);
                last_patch_at = position + static_cast<int64_t> (k);
            }

            if (! group_open)
            {
                if (! (level > threshold))
                    continue;
                open_group (k);
            }
            if (++group_count == group_length)
                complete_group();
        }
        renewal_pending = false;
    }

    // Gathers the chunk's samples into frames and crest groups, and settles each
    // completed, in the order of the stream: a frame and a group begin at the
    // first sample above the threshold when none is open; at one sample, a
    // frame settles before a group completes.
    void Limiter::gather_frames (const float* sidechain, size_t n)
    {
        size_t k = 0;
        while (k < n)
        {
            if (! frame_open && ! group_open)
            {
                k = next_above (sidechain, k, n);
                if (k == n)
                    break;
                open_group (k);
                open_frame (k);
            }
            else if (! group_open)
            {
                if (finite_magnitude (sidechain[k]) > threshold)
                {
                    open_group (k);
                    continue;
                }
                // Up to the next sample that opens a group, samples go to the frame alone.
                const size_t end = next_above (sidechain, k, std::min (n, k + gather_length - pending));
                pending += end - k;
                k = end;
                if (pending == gather_length)
                {
                    confirm_candidates (frame_first + static_cast<int64_t> (gather_length) - 1);
                    settle_open_frame();
                }
            }
            else if (! frame_open)
            {
                // Up to the next sample that opens a frame, samples go to the group alone.
                const size_t end = next_above (sidechain, k, std::min (n, k + group_length - group_count));
                group_count += end - k;
                k = end;
                if (group_count == group_length)
                {
                    confirm_candidates (group_first + static_cast<int64_t> (group_length) - 1);
                    complete_group();
                }
                else if (k < n)
                    open_frame (k);
            }
            else
            {
                // A group that is also the frame (frames as long as the longest,
                // the usual case) takes its peak from the frame's settling.
                const bool sameSpan = group_first == frame_first && group_length == gather_length;
                const size_t span = std::min ({ n - k, gather_length - pending, group_length - group_count });
                pending += span;
                group_count += span;
                k += span;
                if (pending == gather_length)
                {
                    confirm_candidates (frame_first + static_cast<int64_t> (gather_length) - 1);
                    const auto framePeak = settle_open_frame();
                    if (sameSpan)
                    {
                        group_peak = framePeak.level;
                        group_peak_at = frame_first + static_cast<int64_t> (framePeak.at);
                        group_placed = true;
                    }
                }
                if (group_count == group_length)
                    complete_group();
            }
        }
    }

    void Limiter::process_chunk (float* gain, const float* sidechain, size_t n)
    {
        const size_t M = max_lookahead;
        window = gain_buffer + head + M;
        level_window = level_buffer + head + M;
        fill (window + reach(), 1.0f, n);
        for (size_t k = 0; k < n; ++k)
            level_window[k] = finite_magnitude (sidechain[k]);
        track.set_curve (window, position);

        if (geometry.frame_length == 1 && ! frame_open && hold_renewal == 0)
            settle_single_samples (sidechain, n);
        else
            gather_frames (sidechain, n);

        // No frame or group ends before the next chunk: the crests whose window
        // this chunk completes hold now, before their gains are output.
        confirm_candidates (position + static_cast<int64_t> (n) - 1);
        // Between frames the open patch is read only as output.
        write_open_patch (window + n - lookahead);
        // Only as far as the output: no crest confirmed later can reach back there.
        track.advance (position + static_cast<int64_t> (n) - static_cast<int64_t> (lookahead));
        lsp::dsp::copy (gain, window - lookahead, n);

        position += static_cast<int64_t> (n);
        head += n;
        if (head >= 8 * M)
        {
            close_open_patch();
            lsp::generic::move (gain_buffer, gain_buffer + head, M + reach());
            lsp::generic::move (level_buffer, level_buffer + head, M + reach());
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
