#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // JUCE's own message pump step; lets tests run what was posted with callAsync.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Runs the messages already posted (at most `limit`), without waiting for more.
inline void dispatchPendingMessages (int limit = 200)
{
    for (int i = 0; i < limit && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
