#pragma once

#include <cstddef>

// Whether bytes are UTF-8 as Unicode defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short. JUCE's own check
// lets some of these through, and its strings then write them back as bytes
// that no parser takes, so a state saved from them would not load again.
bool isWellFormedUtf8 (const void* bytes, size_t numBytes) noexcept;
