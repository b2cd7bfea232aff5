#pragma once

#include <cstddef>

// Counts the heap allocations (malloc and friends, and so operator new) that the
// calling thread makes while counting is on.
namespace allocations
{
    void startCounting();
    size_t stopCounting();
}
