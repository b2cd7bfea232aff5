#pragma once

#include <cstddef>
#include <memory>

// Real-input FFT of a fixed power-of-two size, for the audio thread: built (and
// planned) ahead of time, it never allocates, locks or waits while transforming.
// FFTW does the work where it is linked, with out-of-place plans (its in-place
// ones allocate on every call); elsewhere JUCE's own FFT.
class RealFft
{
public:
    explicit RealFft (size_t size);
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    size_t getSize() const noexcept { return size; }

    // time: size samples (left unchanged). spectrum: bins 0 ... size / 2, size + 2
    // floats: their real parts, then their imaginary parts (split, so that
    // products of spectra run in vector registers).
    void forward (const float* time, float* spectrum) const noexcept;

    // The inverse, scaled by 1 / size so that forward then inverse is the identity.
    // The spectrum is overwritten.
    void inverse (float* spectrum, float* time) const noexcept;

private:
    struct Engine;
    size_t size;
    std::unique_ptr<Engine> engine;
};
