/*
 * Walks the bytes one sequence at a time and stops at the first fault. The lead byte fixes the
 * sequence's length and the range of its second byte; later bytes need only be continuations.
 * Empty input counts as well formed.
 */
#include "state/WellFormedUtf8.h"

bool isWellFormedUtf8 (const void* bytes, size_t numBytes) noexcept
{
    const auto* s = static_cast<const unsigned char*> (bytes);
    for (size_t i = 0; i < numBytes;)
    {
        const unsigned char lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The range of the second byte and the sequence's length, by lead byte.
        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;
        // 0xc0 and 0xc1 could only start overlong forms, so they match no branch and are refused,
        // like a stray continuation byte.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0; // overlong below
            else if (lead == 0xed)
                high = 0x9f; // surrogates above
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0)
                low = 0x90; // overlong below
            else if (lead == 0xf4)
                high = 0x8f; // beyond U+10FFFF above
        }
        else
            return false;

        // The length test comes first, so s[i + 1] is read only when it lies within the data.
        if (numBytes - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xbf)
                return false;
        i += length;
    }
    return true;
}
