/*
 * Turns parameter values into limiter units and hands them to a limiter, with attack and release
 * derived from the lookahead so that they scale with it.
 */
#include "processor/LimiterSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

LimiterSettings LimiterSettings::fromParameters (float ceilingDb, float lookaheadMs, float attackPercent,
                                                 float releasePercent, int modeIndex)
{
    LimiterSettings s;
    s.threshold = juce::Decibels::decibelsToGain (ceilingDb);
    s.lookaheadMs = lookaheadMs;
    // Attack and release are shares of the lookahead; the release spans up to twice it.
    s.attackMs = attackPercent * 0.01f * lookaheadMs;
    // With 5 ms of lookahead, 50 percent gives a 2.5 ms attack but a 5 ms release.
    s.releaseMs = releasePercent * 0.01f * lookaheadMs * 2.0f;
    s.mode = modeForIndex (modeIndex);
    return s;
}

lsp::dspu::LimiterMode LimiterSettings::modeForIndex (int modeIndex)
{
    using namespace lsp::dspu;
    switch (modeIndex)
    {
        case 0: return CubicFlat;     // "Modern"
        case 1: return CubicPointed;  // "Classic"
        case 2: return ExpFlat;       // "Warm"
        case 3: return ExpPointed;    // "Punch"
        case 4: return LinearPointed; // "Loud"
        default: return CubicFlat;
    }
}

size_t LimiterSettings::limiterRate (double sampleRate, bool truePeak)
{
    // 44100 Hz becomes 176400 with true peak on; a fractional rate is truncated.
    return static_cast<size_t> (truePeak ? 4.0 * sampleRate : sampleRate);
}

void LimiterSettings::applyTo (lsp::dspu::Limiter& limiter, bool withThreshold) const
{
    if (withThreshold)
        limiter.set_threshold (threshold, true);
    limiter.set_attack (attackMs);
    limiter.set_release (releaseMs);
    limiter.set_lookahead (lookaheadMs);
    limiter.set_mode (mode);
    // Comes last, once all the values above have been handed over.
    limiter.update_settings();
}
