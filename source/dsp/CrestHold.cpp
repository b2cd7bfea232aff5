/*
 * Turns measurements of a crest into a share of its reduction and a length to hold it, through
 * clamped straight ramps. Limiter::hold_crest passes the similarity from hold_succession to
 * crest_hold, draws the gain to the hold in force with held_gain, and uses next_crest_share to
 * decide how much of that earlier hold ends.
 */
#include "dsp/CrestHold.h"

#include <algorithm>
#include <cmath>

namespace lsp::dspu
{
    namespace
    {
        float ms_to_samples (float ms, size_t rate) noexcept
        {
            return ms * 0.001f * static_cast<float> (rate);
        }

        // 0 at or under from, 1 at or over to, straight between.
        float ramp (float x, float from, float to) noexcept
        {
            return std::clamp ((x - from) / (to - from), 0.0f, 1.0f);
        }

        // Kept as plain ratios, so that gains and levels are compared by a division, without a
        // logarithm.
        constexpr float kSnapInner = 1.0115795f; // 0.1 dB
        constexpr float kSnapOuter = 1.0232930f; // 0.2 dB
        constexpr float kSameNote = 1.1885022f;  // 1.5 dB
        constexpr float kOtherNote = 1.3335214f; // 2.5 dB
    }

    CrestHoldSettings crest_hold_settings (size_t sample_rate, int32_t patch_length) noexcept
    {
        CrestHoldSettings s;
        s.narrow_rise = ms_to_samples (kNarrowRiseMs, sample_rate);
        s.wide_rise = ms_to_samples (kWideRiseMs, sample_rate);
        // At least 1, so that sparse_spacing stays above dense_spacing and ramp does not divide by
        // zero.
        s.dense_spacing = static_cast<float> (std::max (patch_length, 1));
        s.sparse_spacing = 2.0f * s.dense_spacing;
        s.bridge = ms_to_samples (kBridgeMs, sample_rate);
        s.longest_hold = static_cast<int64_t> (ms_to_samples (kLongestHoldMs, sample_rate));
        s.longest_rise = static_cast<float> (s.longest_hold) / kHoldPerRise;
        return s;
    }

    CrestHold crest_hold (const CrestHoldSettings& s, float rise, int64_t spacing, float similarity) noexcept
    {
        CrestHold hold;
        hold.wide = ramp (rise, s.narrow_rise, s.wide_rise);
        const auto gap = static_cast<float> (std::min<int64_t> (spacing, s.longest_hold));
        // With a patch of 200 samples, similarity 1 and a spacing of 240, the ramp reads 0.2 and
        // dense is 0.8; a crest with no width then holds for 0.8 * 1.25 * 240, about 240 samples.
        const float dense = similarity * (1.0f - ramp (gap, s.dense_spacing, s.sparse_spacing));
        hold.weight = std::max (hold.wide, dense);
        if (hold.weight > 0.0f)
        {
            const float byRise = hold.wide * kHoldPerRise * std::min (rise, s.longest_rise);
            const float bySpacing = dense * kHoldPerSpacing * gap;
            hold.length = std::clamp<int64_t> (static_cast<int64_t> (std::max (byRise, bySpacing)), 1, s.longest_hold);
        }
        return hold;
    }

    float held_gain (float needed, bool previousInForce, float previous) noexcept
    {
        // Only a deeper gain may draw this one, so the result stays at or under what the crest
        // needs. The negated test also returns needed when previous is NaN.
        if (! previousInForce || ! (previous < needed))
            return needed;
        const float closeness = 1.0f - ramp (needed / previous, kSnapInner, kSnapOuter);
        return needed - closeness * (needed - previous);
    }

    float hold_succession (float level, float previousLevel) noexcept
    {
        if (! (level > 0.0f && previousLevel > 0.0f))
            return 0.0f;
        // The larger over the smaller, so the order of the two does not matter: levels of 1 and
        // 1.26 share about 0.51 either way.
        const float ratio = level > previousLevel ? level / previousLevel : previousLevel / level;
        return 1.0f - ramp (ratio, kSameNote, kOtherNote);
    }

    float next_crest_share (int64_t spacing, int64_t previousLength) noexcept
    {
        // After a hold of 1000 samples, a spacing of 250 gives 0, 300 a third and 400 or more 1.
        // The lower limit of 1 keeps the divisor above zero.
        return ramp (static_cast<float> (spacing) / static_cast<float> (std::max<int64_t> (previousLength, 1)), 0.25f, 0.4f);
    }
}
