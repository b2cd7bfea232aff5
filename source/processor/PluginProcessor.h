#pragma once

#include "air/AirFilter.h"
#include "dsp/BlockDelay.h"
#include "dsp/CeilingSchedule.h"
#include "dsp/Limiter.h"
#include "dsp/Oversampler.h"
#include "dsp/TruePeakGuard.h"
#include "processor/BypassPath.h"
#include "processor/GainRamp.h"
#include "processor/LimiterSettings.h"
#include "processor/MeterValues.h"
#include "processor/MidiLearnManager.h"
#include "processor/OutputMeter.h"
#include "processor/SwitchFade.h"
#include "state/StateOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class KRNimbraAudioProcessor : public juce::AudioProcessor,
                               public StateOwner,
                               private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int kMaxChannels = 2;
    static constexpr float kMaxLookaheadMs = 20.0f;
    // How long the limiters listen after a switch before the output fades in.
    static constexpr double kSettleMs = 20.0;

    KRNimbraAudioProcessor();
    ~KRNimbraAudioProcessor() override;

    // The editor lives in code of its own, which the plug-in links and the
    // renderer and engine tests do not: it installs its factory here, and
    // without one the processor has no editor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (KRNimbraAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Forgets the audio seen so far (limiter curves, delays, sidechain, Air and
    // meter histories) and takes pending settings at once, without allocating:
    // the next block is processed as after a fresh prepareToPlay with the same
    // settings.
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The input delayed by the latency, reached and left by a crossfade.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Refreshes the parameter mirrors from the parameter store.
    void updateParameters();

    // A restored state or a preset file becomes the live state this way.
    void restoreParameterTree (juce::ValueTree tree) override;
    juce::AudioProcessorValueTreeState& getParameterStore() noexcept override { return apvts; }

    // Held by every writer of the live state tree other than the parameter store
    // itself, and by the host's state calls; never by the audio thread.
    juce::CriticalSection& getStateLock() noexcept override { return stateLock; }

private:
    static inline std::atomic<EditorFactory> editorFactory { nullptr };
    juce::CriticalSection stateLock;

public:
    juce::AudioProcessorValueTreeState apvts;
    MidiLearnManager midiLearnManager;
    // Output level, true peak, gain reduction and loudness for the editor.
    MeterValues meters;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void reportLatency (int latency);
    void announceParametersToLv2Host();

    LimiterSettings currentLimiterSettings() const;
    void applyPendingLimiterSettings();
    bool switchWanted() const;
    void reconfigureLimitersAndDelay (bool truePeak, bool streamStarts);
    int switchSilence() const;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void processPart (juce::AudioBuffer<float>& buffer, int numChannels, bool bypassed);
    const float* scaleToCeiling (const float* sidechain, float* scaled, size_t numSamples, size_t pointsPerSample) const;
    int maxDelaySamples() const;
    int alignmentDelay (size_t lookaheadSamples, bool truePeak) const;
    int audioDelay (size_t lookaheadSamples, bool truePeak) const;
    int latencyFor (size_t lookaheadSamples, bool truePeak) const;
    size_t lookaheadSamplesFor (float lookaheadMs, bool truePeak) const;
    void ensureScratchCapacity (int numSamples);
    void computeGainCurves (const juce::AudioBuffer<float>& buffer, int numChannels, bool truePeak);
    void linkGainCurves (int numChannels, int numSamples, bool truePeak);
    void applyLinkedGain (juce::AudioBuffer<float>& buffer, int numChannels);
    void guardTruePeaks (juce::AudioBuffer<float>& buffer, int numChannels);
    void clearTruePeakGuard (bool streamStarts);

    std::atomic<float> gainDb { 0.0f };
    std::atomic<float> ceilingDb { -0.1f };
    std::atomic<float> releasePercent { 100.0f };
    std::atomic<float> attackPercent { 100.0f };
    std::atomic<float> lookaheadMs { 5.0f };
    std::atomic<bool> airEnabled { true };
    std::atomic<bool> truePeakEnabled { true };
    double currentSampleRate = 44100.0;
    std::atomic<int> modeIndex { 0 };

    std::array<lsp::dspu::Limiter, kMaxChannels> limiters;
    std::array<lsp::dspu::Oversampler, kMaxChannels> oversamplers;
    juce::AudioBuffer<float> gainCurveBuffer;
    juce::AudioBuffer<float> oversampledBuffer;
    // The sidechain over the ceiling in force, once it differs from the limiters' threshold.
    juce::AudioBuffer<float> scaledSidechain;
    lsp::dspu::CeilingSchedule ceilingSchedule;
    float ceilingInForce = 1.0f;
    // Host samples since the limiters and the guard started over.
    int64_t streamPosition = 0;
    GainRamp inputGain;
    SwitchFade switchFade;
    BypassPath bypassPath;
    std::array<BlockDelay, kMaxChannels> delayLines;
    // In true-peak mode, the last stage: the output itself held under the ceiling.
    lsp::dspu::TruePeakGuard truePeakGuard;
    AirFilter airEQ;

    OutputMeter outputMeter;

    // Limiter settings changed off the audio thread; the audio thread applies
    // them at the start of its next block, so it never waits for them.
    std::atomic<bool> limiterSettingsPending { false };
    std::atomic<bool> isPrepared { false };
    // The true-peak state and lookahead (in limiter samples) that limiters and
    // delays are set up for; audio thread only.
    bool configuredTruePeak = true;
    size_t configuredLookahead = 0;
    float configuredLookaheadMs = 5.0f;
    // Until the first block after prepareToPlay or reset, settings are taken at once.
    bool freshStream = true;
    // Parameters change on several threads at once (a state restore against
    // automation), and JUCE keeps the latency unguarded.
    juce::SpinLock latencyLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRNimbraAudioProcessor)
};
