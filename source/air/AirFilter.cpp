#include "AirFilter.h"

#include <algorithm>
#include <cmath>

AirFilter::~AirFilter()
{
    stopTimer();
}

void AirFilter::prepare (double newSampleRate, int maxBlockSize, int numChannels)
{
    stopTimer();

    sampleRate = newSampleRate;
    firLength = air::firLengthFor (sampleRate);
    layout = PartitionedConvolver::Layout::forSizes (static_cast<size_t> (std::max (1, maxBlockSize)), firLength);

    firFft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (static_cast<double> (firLength))));
    designFft = std::make_unique<RealFft> (layout.fftSize);
    audioFft = std::make_unique<RealFft> (layout.fftSize);
    firSpectrum.resize (firLength);
    firTime.resize (firLength);
    designWork.assign (firLength, 0.0f);
    designPartitionWork.assign (layout.fftSize, 0.0f);

    const size_t spectraFloats = layout.numSegments * layout.spectrumFloats();
    liveSpectra.assign (spectraFloats, 0.0f);
    designedSpectra.assign (spectraFloats, 0.0f);
    stagedSpectra.assign (spectraFloats, 0.0f);

    // The settings handed over before prepare are designed here, so that the
    // very first block already runs with them.
    air::AirSettings settings;
    {
        const juce::SpinLock::ScopedLockType lock (settingsLock);
        settings = requestedSettings;
        requestPending = false;
    }
    design (settings, liveSpectra);
    liveSettings = settings;

    engines.resize (static_cast<size_t> (std::max (0, numChannels)));
    for (auto& engine : engines)
        engine.prepare (layout);

    designState = Idle;
    startTimer (kDesignPeriodMs);
}

void AirFilter::setSettings (const air::AirSettings& settings)
{
    {
        const juce::SpinLock::ScopedLockType lock (settingsLock);
        if (settings == requestedSettings)
            return;
        requestedSettings = settings;
        requestPending = true;
    }
    int idle = Idle;
    designState.compare_exchange_strong (idle, Requested);
}

bool AirFilter::takeRequest (air::AirSettings& settings)
{
    const juce::SpinLock::ScopedLockType lock (settingsLock);
    if (! requestPending)
        return false;
    settings = requestedSettings;
    requestPending = false;
    return true;
}

void AirFilter::hiResTimerCallback()
{
    air::AirSettings settings;
    if (! takeRequest (settings))
        return;

    // Designed outside the lock; a staged design not yet installed is replaced.
    design (settings, designedSpectra);

    const juce::SpinLock::ScopedLockType lock (stagingLock);
    std::copy (designedSpectra.begin(), designedSpectra.end(), stagedSpectra.begin());
    stagedSettings = settings;
    designState = Ready;
}

void AirFilter::design (const air::AirSettings& settings, std::vector<float>& spectra)
{
    // The bell run forwards and backwards has magnitude |H|^2 and a pure delay's
    // phase; the square root of its magnitude gives the linear-phase FIR.
    std::vector<float>& b = designWork;
    air::designSquaredResponse (b.data(), firLength, settings, sampleRate);

    for (size_t i = 0; i < firLength; ++i)
        firTime[i] = { b[i], 0.0f };
    firFft->perform (firTime.data(), firSpectrum.data(), false);
    for (auto& bin : firSpectrum)
    {
        const float magnitude = std::abs (bin);
        bin = magnitude > 0.0f ? bin / std::sqrt (magnitude) : juce::dsp::Complex<float> {};
    }
    firFft->perform (firSpectrum.data(), firTime.data(), true);

    for (size_t i = 0; i < firLength; ++i)
        b[i] = firTime[i].real();
    transformImpulseResponse (b.data(), firLength, layout, *designFft, designPartitionWork.data(), spectra.data());
}

void AirFilter::installStagedDesign()
{
    if (designState.load() != Ready)
        return;

    const juce::SpinLock::ScopedTryLockType lock (stagingLock);
    if (! lock.isLocked() || designState.load() != Ready)
        return;

    std::copy (stagedSpectra.begin(), stagedSpectra.end(), liveSpectra.begin());
    liveSettings = stagedSettings;
    designState = Idle;
    for (auto& engine : engines)
        engine.refresh (liveSpectra.data());
}

void AirFilter::process (juce::AudioBuffer<float>& buffer, int numChannels)
{
    installStagedDesign();

    const int channels = std::min (numChannels, static_cast<int> (engines.size()));
    const auto numSamples = static_cast<size_t> (buffer.getNumSamples());
    for (int c = 0; c < channels; ++c)
        engines[static_cast<size_t> (c)].process (buffer.getWritePointer (c), numSamples, liveSpectra.data(), *audioFft);
}

void AirFilter::reset() noexcept
{
    for (auto& engine : engines)
        engine.reset();
}

air::AirSettings AirFilter::getInstalledSettings() const noexcept
{
    return liveSettings;
}
