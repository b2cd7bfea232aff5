#pragma once

#include <array>

// One factory preset: a value for each of the eight parameters.
struct FactoryPreset
{
    const char* name;
    float gain;      // dB
    float ceiling;   // dBTP
    float lookahead; // ms
    float attack;    // %
    float release;   // %
    int mode;        // "mode" index
    bool truePeak;
    bool air;
};

constexpr int kNumFactoryPresets = 250;

extern const std::array<FactoryPreset, kNumFactoryPresets> kFactoryPresets;
