#pragma once

#include <vector>

// The weights of a fade over ms at rate: element k of L + 1 is 0.5 - 0.5 cos (pi k / L),
// rising from 0 to 1 (L at least 1).
std::vector<float> raisedCosineFade (double ms, double sampleRate);
