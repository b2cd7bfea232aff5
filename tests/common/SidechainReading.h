#pragma once

#include "dsp/Oversampler.h"

#include <vector>

// A signal as the plug-in's own four-times true-peak sidechain reads it (the
// crests the limiter holds at the ceiling in true-peak mode), lined up with it:
// element 4s + k reads the signal at sample s + k / 4. The reading stops 64
// samples before the end: what follows the last samples is unknown, and a cut
// there rings.
inline std::vector<float> sidechainReading (std::vector<float> x, double rate)
{
    lsp::dspu::Oversampler oversampler;
    oversampler.init();
    oversampler.set_sample_rate (static_cast<size_t> (rate));
    oversampler.set_mode (lsp::dspu::OversampleTruePeak4x);
    oversampler.update_settings();

    const size_t length = x.size();
    const size_t lag = oversampler.get_latency();
    x.resize (length + lag, 0.0f);
    std::vector<float> reading (oversampler.get_oversampling() * x.size());
    oversampler.upsample (reading.data(), x.data(), x.size());
    reading.erase (reading.begin(), reading.begin() + static_cast<std::ptrdiff_t> (oversampler.get_oversampling() * lag));
    constexpr size_t kUnknownEnd = 64;
    reading.resize (oversampler.get_oversampling() * (length > kUnknownEnd ? length - kUnknownEnd : 0));
    return reading;
}
