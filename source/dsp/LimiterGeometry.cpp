#include "dsp/LimiterGeometry.h"

#include <algorithm>
#include <cmath>

namespace lsp::dspu
{
    namespace
    {
        constexpr size_t kMinRampSamples = 8;
    }

    LimiterGeometry limiter_geometry (size_t mode, size_t attack, size_t release, size_t lookahead, size_t max_frame_length) noexcept
    {
        LimiterGeometry g;
        // Frames a quarter of the attack long: its loudest sample's ramp still
        // covers a frame, and short patches are settled nearly sample by sample.
        g.frame_length = std::clamp<size_t> (attack / 4, 1, max_frame_length);
        // A frame settles when its last sample arrives, so a patch for its first
        // sample must reach back no further than the gains not yet output, for
        // any frame length the rate allows (a frame keeps the length it began with).
        const size_t longestAttack = lookahead + 1 > max_frame_length ? lookahead + 1 - max_frame_length : 0;
        const auto A = static_cast<int32_t> (std::max (kMinRampSamples, std::min (attack, longestAttack)));
        const auto R = static_cast<int32_t> (std::max (kMinRampSamples, std::min (release, 2 * lookahead)));

        // Every patch holds full depth for a frame's length on either side of its
        // peak: a frame's loudest sample then settles the rest of its frame near
        // a crest, rather than each sample taking a patch of its own.
        const auto top = static_cast<int32_t> (g.frame_length) - 1;
        switch (mode % 4)
        {
            case VariantPointed: g.attack_len = A - top; g.plateau_end = A + top + 1;           break;
            case VariantFlat:    g.attack_len = A / 2;   g.plateau_end = A + R / 2;             break;
            case VariantEarly:   g.attack_len = A / 2;   g.plateau_end = A + top + 1;           break;
            case VariantHeld:    g.attack_len = A - top; g.plateau_end = A + R / 2;             break;
            default: break;
        }
        g.peak_offset = A;
        g.release_end = A + R + 1;

        const double a = g.attack_len;
        const double p = g.plateau_end;
        const double e = g.release_end;

        switch (mode / 4)
        {
            case FamilyCubic:
            {
                // P(i) = 3t^2 - 2t^3 with t = (i + 1) / (a + 1), expanded in i.
                const double s = 1.0 / (a + 1.0);
                const double s2 = s * s;
                const double s3 = s2 * s;
                g.attack_shape[0] = static_cast<float> (3.0 * s2 - 2.0 * s3);
                g.attack_shape[1] = static_cast<float> (6.0 * s2 - 6.0 * s3);
                g.attack_shape[2] = static_cast<float> (3.0 * s2 - 6.0 * s3);
                g.attack_shape[3] = static_cast<float> (-2.0 * s3);

                // Q(i) = 1 - (3u^2 - 2u^3) with u = (i - p) / (e - p), expanded in i.
                const double r = 1.0 / (e - p);
                const double r2 = r * r;
                const double r3 = r2 * r;
                g.release_shape[0] = static_cast<float> (1.0 - 3.0 * r2 * p * p - 2.0 * r3 * p * p * p);
                g.release_shape[1] = static_cast<float> (6.0 * r2 * p + 6.0 * r3 * p * p);
                g.release_shape[2] = static_cast<float> (-3.0 * r2 - 6.0 * r3 * p);
                g.release_shape[3] = static_cast<float> (2.0 * r3);
                break;
            }

            case FamilyExp:
            {
                // The rates use the full attack and release lengths even when the
                // variant halves the ramp.
                const double ka = 2.0 / g.peak_offset;
                const double E = std::exp (-ka * (a + 1.0));
                const double c0 = -E / (1.0 - E);
                const double c1 = -c0 / std::exp (-ka);
                g.attack_shape[0] = static_cast<float> (c0);
                g.attack_shape[1] = static_cast<float> (c1);
                g.attack_shape[2] = static_cast<float> (ka);

                const double releaseRamp = g.release_end - g.peak_offset - 1;
                const double kr = 2.0 / releaseRamp;
                const double F = std::exp (kr * (p - e));
                const double d0 = 1.0 / (1.0 - F);
                // Taken from the ramp's start p, so that the exponential cannot overflow.
                const double d1 = 1.0 - d0;
                g.release_shape[0] = static_cast<float> (d0);
                g.release_shape[1] = static_cast<float> (d1);
                g.release_shape[2] = static_cast<float> (kr);
                break;
            }

            case FamilyLinear:
            {
                const double k = 1.0 / (a + 1.0);
                g.attack_shape[0] = static_cast<float> (k);
                g.attack_shape[1] = static_cast<float> (k);

                const double kr = -1.0 / (e - p);
                g.release_shape[0] = static_cast<float> (1.0 - kr * p);
                g.release_shape[1] = static_cast<float> (kr);
                break;
            }

            default:
                break;
        }

        return g;
    }
}
