#include "air/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if NIMBRA_HAS_FFTW
 #include <fftw3.h>
 #include <mutex>
#else
 #include <juce_dsp/juce_dsp.h>
 #include <vector>
#endif

#include <algorithm>

namespace
{
    // Interleaved bins to the split layout, and back.
    void split (const float* interleaved, float* spectrum, size_t bins) noexcept
    {
        for (size_t i = 0; i < bins; ++i)
        {
            spectrum[i] = interleaved[2 * i];
            spectrum[bins + i] = interleaved[2 * i + 1];
        }
    }

    void interleave (const float* spectrum, float* interleaved, size_t bins) noexcept
    {
        for (size_t i = 0; i < bins; ++i)
        {
            interleaved[2 * i] = spectrum[i];
            interleaved[2 * i + 1] = spectrum[bins + i];
        }
    }
}

#if NIMBRA_HAS_FFTW

struct RealFft::Engine
{
    // FFTW's planner is not thread-safe, and several instances may prepare at once.
    static std::mutex& plannerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    // The plans run on buffers of their own, the data copied in and out (and
    // the bins split or interleaved on the way). Planned for unaligned arrays:
    // FFTW's vector code rounds differently per transform size, and the
    // partition size follows the host's block size, so that renders at
    // different block sizes would part by more than rounding where the limiter
    // meets a tie (the music-like mix with Air on, 64 vs 512 blocks: -71 dBFS,
    // against -124 this way).
    explicit Engine (size_t n)
        : time (fftwf_alloc_real (n)), bins (fftwf_alloc_complex (n / 2 + 1))
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        const int length = static_cast<int> (n);
        forwardPlan = fftwf_plan_dft_r2c_1d (length, time, bins, FFTW_ESTIMATE | FFTW_UNALIGNED);
        inversePlan = fftwf_plan_dft_c2r_1d (length, bins, time, FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_DESTROY_INPUT);
    }

    ~Engine()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
        fftwf_free (bins);
        fftwf_free (time);
    }

    float* time;
    fftwf_complex* bins;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

RealFft::RealFft (size_t n) : size (n), engine (std::make_unique<Engine> (n)) {}
RealFft::~RealFft() = default;

void RealFft::forward (const float* time, float* spectrum) const noexcept
{
    std::copy (time, time + size, engine->time);
    fftwf_execute (engine->forwardPlan);
    split (reinterpret_cast<const float*> (engine->bins), spectrum, size / 2 + 1);
}

void RealFft::inverse (float* spectrum, float* time) const noexcept
{
    interleave (spectrum, reinterpret_cast<float*> (engine->bins), size / 2 + 1);
    fftwf_execute (engine->inversePlan);
    juce::FloatVectorOperations::multiply (time, engine->time, 1.0f / static_cast<float> (size), static_cast<int> (size));
}

#else

struct RealFft::Engine
{
    explicit Engine (size_t n)
        : fft (juce::roundToInt (std::log2 (static_cast<double> (n)))), work (2 * n) {}

    juce::dsp::FFT fft;
    // Scratch that both const transforms write to, so with this backend one RealFft must not run
    // on two threads at once. JUCE's real-only calls work in place on 2 * size floats.
    mutable std::vector<float> work;
};

RealFft::RealFft (size_t n) : size (n), engine (std::make_unique<Engine> (n)) {}
RealFft::~RealFft() = default;

void RealFft::forward (const float* time, float* spectrum) const noexcept
{
    auto& work = engine->work;
    std::copy (time, time + size, work.begin());
    std::fill (work.begin() + static_cast<std::ptrdiff_t> (size), work.end(), 0.0f);
    engine->fft.performRealOnlyForwardTransform (work.data(), true);
    split (work.data(), spectrum, size / 2 + 1);
}

void RealFft::inverse (float* spectrum, float* time) const noexcept
{
    auto& work = engine->work;
    interleave (spectrum, work.data(), size / 2 + 1);
    engine->fft.performRealOnlyInverseTransform (work.data());
    std::copy (work.begin(), work.begin() + static_cast<std::ptrdiff_t> (size), time);
}

#endif
