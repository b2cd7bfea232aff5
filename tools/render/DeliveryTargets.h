/*
 * Pairs a loudness with a peak ceiling for a fixed set of delivery names and looks them up by
 * name.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Loudness and ceiling from published delivery specifications.
struct DeliveryTarget
{
    const char* name;
    double loudnessLufs;
    float ceilingDbtp;
    const char* description;
};

inline constexpr DeliveryTarget kDeliveryTargets[] = {
    { "spotify", -14.0, -1.0f, "Spotify" },
    { "apple-music", -16.0, -1.0f, "Apple Music" },
    { "youtube", -14.0, -1.0f, "YouTube" },
    { "ebu-r128", -23.0, -1.0f, "EBU R 128 broadcast" },
    { "atsc-a85", -24.0, -2.0f, "ATSC A/85 broadcast (LKFS)" },
    { "podcast", -16.0, -1.0f, "podcasts" },
};

// Ignores case and surrounding spaces, so " Spotify " finds "spotify". The result is a copy, and
// an unknown name gives nullopt.
inline std::optional<DeliveryTarget> findDeliveryTarget (const juce::String& name)
{
    for (const auto& target : kDeliveryTargets)
        if (name.trim().equalsIgnoreCase (target.name))
            return target;
    return std::nullopt;
}
