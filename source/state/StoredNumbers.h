#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Numbers read from outside: stored state (a host's blob, a preset file) and
// the renderer's options. JUCE's own string-to-number conversion overflows a
// signed int on long digit strings and takes any leading number, so text is
// parsed here, strictly: the whole text (spaces around it aside) must be one
// decimal number.
namespace storednumbers
{
    std::optional<double> toDouble (const juce::var& value);
    // The integer, or fallback when the value is missing, not a whole number or out of int range.
    int toInt (const juce::var& value, int fallback);
    // The number a text holds, if it is one finite decimal number.
    std::optional<double> toFiniteDouble (const juce::String& text);
}
