#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Numbers read from stored state (a host's blob, a preset file). JUCE's own
// string-to-number conversion overflows a signed int on long digit strings, so
// stored text is parsed here, strictly: the whole text must be one number.
namespace storednumbers
{
    std::optional<double> toDouble (const juce::var& value);
    // The integer, or fallback when the value is missing, not a whole number or out of int range.
    int toInt (const juce::var& value, int fallback);
}
