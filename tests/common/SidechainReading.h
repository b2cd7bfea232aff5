#pragma once

#include "Oversampler.h"

#include <vector>

// A signal as the plug-in's own four-times true-peak sidechain reads it: the
// crests the limiter holds at the ceiling in true-peak mode. Lags by the
// oversampler's latency.
inline std::vector<float> sidechainReading (const std::vector<float>& x, double rate)
{
    lsp::dspu::Oversampler oversampler;
    oversampler.init();
    oversampler.set_sample_rate (static_cast<size_t> (rate));
    oversampler.set_mode (lsp::dspu::OversampleLanczos4x8);
    oversampler.update_settings();
    std::vector<float> up (oversampler.get_oversampling() * x.size());
    oversampler.upsample (up.data(), x.data(), x.size());
    return up;
}
