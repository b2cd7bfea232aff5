#include "state/StoredNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace storednumbers
{
    std::optional<double> toDouble (const juce::var& value)
    {
        if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
            return static_cast<double> (value);
        if (! value.isString())
            return std::nullopt;

        const auto text = value.toString().trim().toStdString();
        const char* begin = text.data();
        const char* end = begin + text.size();
        if (begin != end && *begin == '+')
            ++begin;
        double result = 0.0;
        const auto [stop, error] = std::from_chars (begin, end, result);
        if (error != std::errc() || stop != end || begin == end)
            return std::nullopt;
        return result;
    }

    int toInt (const juce::var& value, int fallback)
    {
        const auto number = toDouble (value);
        if (! number || ! std::isfinite (*number) || std::floor (*number) != *number
            || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
            return fallback;
        return static_cast<int> (*number);
    }
}
