#pragma once

#include <atomic>

// What the processor publishes for the editor's meters. Written only by the
// audio thread, read by the editor's timer; -96 marks the absence of signal.
struct MeterValues
{
    std::atomic<float> outputRmsDb[2] { -96.0f, -96.0f };
    std::atomic<float> truePeakDb[2] { -96.0f, -96.0f };
    // Positive dB of reduction; both copies hold the same figure.
    std::atomic<float> gainReductionDb[2] { 0.0f, 0.0f };
    std::atomic<float> shortTermLoudness { -96.0f };
};
