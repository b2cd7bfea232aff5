#pragma once

#include "dsp/Limiter.h"

#include <cstddef>

// How the processor's parameter values become settings of its limiters.
struct LimiterSettings
{
    float threshold = 1.0f;
    float lookaheadMs = 0.0f;
    float attackMs = 0.0f;
    float releaseMs = 0.0f;
    lsp::dspu::LimiterMode mode = lsp::dspu::CubicFlat;

    static LimiterSettings fromParameters (float ceilingDb, float lookaheadMs, float attackPercent,
                                           float releasePercent, int modeIndex);

    // The "mode" choice index as a limiter mode; unknown indices fall back to the default character.
    static lsp::dspu::LimiterMode modeForIndex (int modeIndex);

    // Limiter rate for a host rate: four times it when the sidechain is oversampled.
    static size_t limiterRate (double sampleRate, bool truePeak);

    // withThreshold: the limiter takes the threshold too (as it starts over);
    // otherwise a new ceiling reaches it through the sidechain's scale.
    void applyTo (lsp::dspu::Limiter& limiter, bool withThreshold) const;
};
