/*
 * Wraps a real FFT behind one forward and inverse pair, backed by FFTW or by JUCE according to
 * NIMBRA_HAS_FFTW. The constructor does the planning and allocation in Engine, so the transforms
 * only run prepared work. Both backends exchange size / 2 + 1 interleaved bins and return a scaled
 * inverse, though only FFTW needs the scaling done here.
 */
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

#if NIMBRA_HAS_FFTW

struct RealFft::Engine
{
    // FFTW's planner is not thread-safe, and several instances may prepare at once.
    static std::mutex& plannerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    explicit Engine (size_t n)
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        const int length = static_cast<int> (n);
        // These arrays only describe the transform to the planner, which with FFTW_ESTIMATE leaves
        // their contents alone. FFTW_UNALIGNED lets the plans run later on the caller's own
        // buffers, whatever their alignment.
        float* time = fftwf_alloc_real (n);
        fftwf_complex* bins = fftwf_alloc_complex (n / 2 + 1);
        forwardPlan = fftwf_plan_dft_r2c_1d (length, time, bins, FFTW_ESTIMATE | FFTW_UNALIGNED);
        inversePlan = fftwf_plan_dft_c2r_1d (length, bins, time, FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_DESTROY_INPUT);
        fftwf_free (bins);
        fftwf_free (time);
    }

    ~Engine()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
    }

    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

RealFft::RealFft (size_t n) : size (n), engine (std::make_unique<Engine> (n)) {}
// Defaulted here, where Engine is complete, as unique_ptr needs in order to delete it.
RealFft::~RealFft() = default;

void RealFft::forward (const float* time, float* spectrum) const noexcept
{
    // An out-of-place real-to-complex plan leaves its input intact, so the const_cast does not
    // lead to a write.
    fftwf_execute_dft_r2c (engine->forwardPlan, const_cast<float*> (time), reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (engine->inversePlan, reinterpret_cast<fftwf_complex*> (spectrum), time);
    juce::FloatVectorOperations::multiply (time, 1.0f / static_cast<float> (size), static_cast<int> (size));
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
    std::copy (work.begin(), work.begin() + static_cast<std::ptrdiff_t> (size + 2), spectrum);
}

void RealFft::inverse (float* spectrum, float* time) const noexcept
{
    auto& work = engine->work;
    std::copy (spectrum, spectrum + size + 2, work.begin());
    engine->fft.performRealOnlyInverseTransform (work.data());
    std::copy (work.begin(), work.begin() + static_cast<std::ptrdiff_t> (size), time);
}

#endif
