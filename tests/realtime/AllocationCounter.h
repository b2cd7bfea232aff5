#pragma once

#include <cstddef>

// Counts heap allocations made by this process (malloc and friends, and so
// operator new) while counting is on.
namespace allocations
{
    void startCounting();
    size_t stopCounting();
}
