#pragma once

#include "AirDesign.h"
#include "PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

// The Air band as a linear-phase FIR of length L, run on every channel by
// partitioned convolution; its only delay is L / 2. New coefficients are
// designed on a timer thread and installed by the audio thread without waiting.
class AirFilter : private juce::HighResolutionTimer
{
public:
    enum DesignState { Idle = 0, Requested = 1, Ready = 2 };

    static constexpr int kDesignPeriodMs = 10;

    AirFilter() = default;
    ~AirFilter() override;

    // Designs the FIR for the last settings handed over, synchronously, and
    // builds one engine per channel. Allocates: call only while not processing.
    void prepare (double sampleRate, int maxBlockSize, int numChannels);

    // Forgets the audio seen so far; the installed design stays. No allocation.
    void reset() noexcept;

    // Any thread but the audio thread. The last settings handed over always
    // reach the filter, however fast they follow each other.
    void setSettings (const air::AirSettings& settings);

    // Audio thread: installs a finished design if its lock is free, then convolves.
    void process (juce::AudioBuffer<float>& buffer, int numChannels);

    size_t getFirLength() const noexcept { return firLength; }
    int getDesignState() const noexcept { return designState.load(); }
    // Settings of the FIR the audio thread is using.
    air::AirSettings getInstalledSettings() const noexcept;

private:
    void hiResTimerCallback() override;
    bool takeRequest (air::AirSettings& settings);
    void design (const air::AirSettings& settings, std::vector<float>& spectra);
    void installStagedDesign();

    double sampleRate = 0.0;
    size_t firLength = 0;
    PartitionedConvolver::Layout layout;

    // The timer thread and the audio thread each have their own FFT objects, so
    // neither ever waits for the other's (JUCE's FFT serialises calls on one object).
    std::unique_ptr<juce::dsp::FFT> firFft;
    std::unique_ptr<RealFft> designFft;
    std::unique_ptr<RealFft> audioFft;
    std::vector<juce::dsp::Complex<float>> firSpectrum, firTime;
    std::vector<float> designWork, designPartitionWork, designedSpectra;

    std::vector<float> liveSpectra;
    std::vector<PartitionedConvolver> engines;
    air::AirSettings liveSettings;

    juce::SpinLock settingsLock;
    air::AirSettings requestedSettings;
    bool requestPending = false;

    juce::SpinLock stagingLock;
    std::vector<float> stagedSpectra;
    air::AirSettings stagedSettings;
    std::atomic<int> designState { Idle };
};
