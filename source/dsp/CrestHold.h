#pragma once

#include <cstddef>
#include <cstdint>

namespace lsp::dspu
{
    // What a crest of the sidechain asks of the release track, decided from the
    // crest alone and the one before it, never from a recognised period.
    //
    // A low note's crests are wide: the sidechain stays near a crest's level
    // for a share of the note's period (a sine's within 1 dB of it for 0.075
    // of a period on the way up). So a crest's rise, the time since the level
    // came within 1 dB of it (dips shorter than a bridge, a melody riding the
    // crest, do not end it), is a reading of how far away the next crest of
    // its note lies, whatever the note does between crests (bends, changes,
    // swells, sits under 20 Hz): a wide crest holds its gain for kHoldPerRise
    // of its rise, about two of its note's crest spacings, so that the next
    // crest comes within the hold even when the note drops an octave. A narrow
    // crest (a transient, or a note above about 150 Hz) holds nothing of its
    // own, and its patch keeps the mode's shape.
    //
    // A crest that follows a similar one (within 1.5 dB, fully; 2.5 dB, not
    // at all) within a patch's length holds its gain for kHoldPerSpacing of
    // that spacing: the limiter is working all the time there (a note's
    // crests, or dense music), and the gain moves from crest to crest along
    // the release track instead of releasing and attacking again at each. A
    // crest that stands out from the one before (a kick over a sub) keeps its
    // patch.
    //
    // Both readings weigh in smoothly (a crest holds a share of its
    // reduction, between none and all), so that a hair's difference in the
    // input moves the gain by a hair, not by a hold.
    struct CrestHoldSettings
    {
        // Rises (samples) from which a crest holds part, then all, of its reduction.
        float narrow_rise = 0.0f, wide_rise = 0.0f;
        // Spacings (samples) to the crest before up to which the track takes all,
        // then none, of the reduction of a crest similar to it.
        float dense_spacing = 0.0f, sparse_spacing = 0.0f;
        // How long a dip under a crest's rise, or a gap, may last within it (samples).
        float bridge = 0.0f;
        // The longest hold, and the rise that asks for it (samples).
        int64_t longest_hold = 0;
        float longest_rise = 0.0f;
    };

    struct CrestHold
    {
        // Share of the crest's reduction the track takes (0: none), the share
        // that its width earns, and how long the track holds it (samples).
        float weight = 0.0f, wide = 0.0f;
        int64_t length = 0;
    };

    inline constexpr float kRiseRatio = 0.891250938f; // -1 dB
    inline constexpr float kHoldPerRise = 13.0f;
    inline constexpr float kHoldPerSpacing = 1.25f;
    // A sine's crest rises this long at about 170 Hz and 110 Hz.
    inline constexpr float kNarrowRiseMs = 0.45f;
    inline constexpr float kWideRiseMs = 0.7f;
    inline constexpr float kLongestHoldMs = 50.0f;
    // A melody from 800 Hz up rides a bass note's crest without cutting its rise short.
    inline constexpr float kBridgeMs = 1.0f;

    // For a limiter running at sample_rate whose patches last patch_length samples.
    CrestHoldSettings crest_hold_settings (size_t sample_rate, int32_t patch_length) noexcept;

    // A crest's rise (samples), its spacing to the crest before (samples) and
    // how similar the two are (hold_succession).
    CrestHold crest_hold (const CrestHoldSettings& settings, float rise, int64_t spacing, float similarity) noexcept;

    // The gain a crest holds: the gain it needs, drawn to a slightly deeper
    // hold in force (within 0.2 dB, fully within 0.1 dB), so that a steady
    // note keeps one gain however the sample grid meets its crests.
    float held_gain (float needed, bool previousInForce, float previous) noexcept;

    // A hold's gain when it takes weight of the reduction to gain.
    inline float weighted_gain (float gain, float weight) noexcept { return 1.0f - weight * (1.0f - gain); }

    // How far two crests' levels are one note's: 1 within 1.5 dB, 0 beyond
    // 2.5 dB, in between a share. A crest that holds ends that share of the
    // hold before it (one note moving on, not another sounding with it).
    float hold_succession (float level, float previousLevel) noexcept;

    // How far a crest spacing after the last hold began is that note's next
    // crest, by its hold's length (holds last about two spacings): none before
    // a quarter of the hold, all from 0.4 of it. Crests of a melody riding a
    // bass note's crest come far sooner and leave the bass note's hold alone.
    float next_crest_share (int64_t spacing, int64_t previousLength) noexcept;
}
