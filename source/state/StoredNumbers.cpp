#include "state/StoredNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace storednumbers
{
    namespace
    {
        std::optional<double> parse (const juce::String& text)
        {
            const auto utf8 = text.trim().toStdString();
            const char* begin = utf8.data();
            const char* end = begin + utf8.size();
            // from_chars takes no plus sign; one is allowed before a digit or point, not before a minus.
            if (begin != end && *begin == '+')
                if (++begin != end && *begin == '-')
                    return std::nullopt;
            double result = 0.0;
            const auto [stop, error] = std::from_chars (begin, end, result);
            // The whole text must be consumed: "1.5x" stops at the x and is refused, and so is
            // "1e999", which from_chars reports as out of range.
            if (error != std::errc() || stop != end || begin == end)
                return std::nullopt;
            return result;
        }
    }

    std::optional<double> toDouble (const juce::var& value)
    {
        // A bool counts as a number, 1 or 0.
        if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
            return static_cast<double> (value);
        if (! value.isString())
            return std::nullopt;
        return parse (value.toString());
    }

    int toInt (const juce::var& value, int fallback)
    {
        const auto number = toDouble (value);
        // The range test must precede the cast, which is undefined for a double outside int. A
        // stored 3.0 gives 3, while 3.5 gives the fallback.
        if (! number || ! std::isfinite (*number) || std::floor (*number) != *number
            || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
            return fallback;
        return static_cast<int> (*number);
    }

    std::optional<double> toFiniteDouble (const juce::String& text)
    {
        const auto number = parse (text);
        if (! number || ! std::isfinite (*number))
            return std::nullopt;
        return number;
    }
}
