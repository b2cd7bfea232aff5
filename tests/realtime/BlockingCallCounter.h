#pragma once

#include <cstddef>

// Counts the calls that can put the calling thread to sleep (mutex and
// read-write locks, condition and semaphore waits, sleeps, yields, blocking
// file I/O) that it makes while counting is on.
namespace blockingcalls
{
    void startCounting();
    size_t stopCounting();
}
