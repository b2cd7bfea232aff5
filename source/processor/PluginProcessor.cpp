#include "processor/PluginProcessor.h"

#include "dsp/DspRoutines.h"
#include "state/Parameters.h"
#include "state/SafeXml.h"
#include "state/StoredTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    float readParameter (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
    {
        return state.getRawParameterValue (id)->load();
    }

    // JUCE keeps a normalised value that is not a number as the parameter's value
    // (it clamps only numbers), and hosts can send one: it leaves the mirror as it was.
    template <typename Value>
    void mirror (std::atomic<Value>& target, float value, Value (*convert) (float))
    {
        if (! std::isnan (value))
            target = convert (value);
    }

    float asIs (float value) { return value; }
    bool isOn (float value) { return value > 0.5f; }
    int asIndex (float value) { return juce::roundToInt (value); }

    // A NaN or infinity from upstream would otherwise travel through the delay
    // into the output; silence is the safe thing to pass on.
    void silenceNonFinite (float* samples, int numSamples)
    {
        constexpr float kLargest = std::numeric_limits<float>::max();
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::fabs (samples[i]) <= kLargest ? samples[i] : 0.0f;
    }
}

KRNimbraAudioProcessor::KRNimbraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Parameters::createParameterLayout()),
      midiLearnManager (apvts, stateLock)
{
    lsp::dsp::init();

    for (const auto& id : Parameters::allIDs())
        apvts.addParameterListener (id, this);
}

KRNimbraAudioProcessor::~KRNimbraAudioProcessor()
{
    for (const auto& id : Parameters::allIDs())
        apvts.removeParameterListener (id, this);
}

const juce::String KRNimbraAudioProcessor::getName() const
{
    return "Nimbra True Peak Limiter";
}

void KRNimbraAudioProcessor::updateParameters()
{
    mirror (gainDb, readParameter (apvts, Parameters::gainID), asIs);
    mirror (ceilingDb, readParameter (apvts, Parameters::ceilingID), asIs);
    mirror (releasePercent, readParameter (apvts, Parameters::releaseID), asIs);
    mirror (attackPercent, readParameter (apvts, Parameters::attackID), asIs);
    mirror (lookaheadMs, readParameter (apvts, Parameters::lookaheadID), asIs);
    mirror (airEnabled, readParameter (apvts, Parameters::airID), isOn);
    mirror (truePeakEnabled, readParameter (apvts, Parameters::truePeakID), isOn);
    mirror (modeIndex, readParameter (apvts, Parameters::modeID), asIndex);
}

// At the lookahead the limiters and delays are set up for: attack and release
// are shares of it, and a new one waits for the switch.
LimiterSettings KRNimbraAudioProcessor::currentLimiterSettings() const
{
    return LimiterSettings::fromParameters (ceilingDb, configuredLookaheadMs, attackPercent, releasePercent, modeIndex);
}

int KRNimbraAudioProcessor::maxDelaySamples() const
{
    // The longest lookahead at the oversampled rate, in host samples, plus the true-peak reading's lag.
    return static_cast<int> (limiters[0].get_max_lookahead() / 4 + oversamplers[0].get_latency());
}

// How long the audio waits for its gain, in host samples: the limiter's lookahead,
// plus in true-peak mode the upsampled sidechain's lag.
int KRNimbraAudioProcessor::alignmentDelay (size_t lookaheadSamples, bool truePeak) const
{
    const auto delay = truePeak ? oversamplers[0].get_latency() + lookaheadSamples / 4 : lookaheadSamples;
    return static_cast<int> (delay);
}

int KRNimbraAudioProcessor::audioDelay (size_t lookaheadSamples, bool truePeak) const
{
    return juce::jlimit (0, maxDelaySamples(), alignmentDelay (lookaheadSamples, truePeak));
}

// The Air filter's centre delays sidechain and audio alike, in either Air state;
// in true-peak mode the output waits for the guard's reading too.
int KRNimbraAudioProcessor::latencyFor (size_t lookaheadSamples, bool truePeak) const
{
    const auto guard = truePeak ? lsp::dspu::TruePeakGuard::kDelay : 0;
    return static_cast<int> (airEQ.getFirLength() / 2 + guard) + alignmentDelay (lookaheadSamples, truePeak);
}

// The guard starts over. Where the stream starts, what comes out before the
// output lines up with the input, a host's delay compensation and the renderer
// drop; after a switch the delays' silence is real.
void KRNimbraAudioProcessor::clearTruePeakGuard (bool streamStarts)
{
    const auto latency = static_cast<size_t> (latencyFor (limiters[0].get_lookahead(), true));
    truePeakGuard.clear (streamStarts ? latency - lsp::dspu::TruePeakGuard::kDelay : 0);
}

// The limiters' lookahead, in limiter samples, once they have taken these settings.
size_t KRNimbraAudioProcessor::lookaheadSamplesFor (float ms, bool truePeak) const
{
    const auto rate = LimiterSettings::limiterRate (currentSampleRate, truePeak);
    return std::min (lsp::dspu::Limiter::samples_for (std::min (ms, kMaxLookaheadMs), rate), limiters[0].get_max_lookahead());
}

void KRNimbraAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int maxBlock = std::max (1, maximumExpectedSamplesPerBlock);

    updateParameters();
    currentSampleRate = sampleRate;
    configuredLookaheadMs = lookaheadMs;

    const auto settings = currentLimiterSettings();
    const auto maxLimiterRate = LimiterSettings::limiterRate (sampleRate, true);
    const bool truePeak = truePeakEnabled;
    for (auto& limiter : limiters)
    {
        limiter.init (maxLimiterRate, kMaxLookaheadMs);
        limiter.set_sample_rate (LimiterSettings::limiterRate (sampleRate, truePeak));
        settings.applyTo (limiter, true);
    }
    limiterSettingsPending = false;

    for (auto& oversampler : oversamplers)
    {
        oversampler.init();
        oversampler.set_sample_rate (static_cast<size_t> (sampleRate));
        oversampler.set_mode (lsp::dspu::OversampleTruePeak4x);
        oversampler.update_settings();
    }

    // Four sidechain samples and four gain values per host sample in true-peak mode.
    gainCurveBuffer.setSize (kMaxChannels, 4 * maxBlock, false, false, true);
    oversampledBuffer.setSize (kMaxChannels, 4 * maxBlock, false, false, true);
    scaledSidechain.setSize (kMaxChannels, 4 * maxBlock, false, false, true);

    for (size_t i = 0; i < delayLines.size(); ++i)
    {
        delayLines[i].init (static_cast<size_t> (maxDelaySamples()));
        delayLines[i].set_delay (static_cast<size_t> (audioDelay (limiters[i].get_lookahead(), truePeak)));
        delayLines[i].clear();
    }
    truePeakGuard.init (limiters[0].get_max_lookahead() / 4);
    truePeakGuard.set_sample_rate (sampleRate);
    truePeakGuard.set_threshold (settings.threshold);
    truePeakGuard.set_reading_delay (limiters[0].get_lookahead() / 4);

    outputMeter.prepare (sampleRate);

    airEQ.prepare (sampleRate, maxBlock, getTotalNumInputChannels());
    // After Air, whose length is part of what a host drops.
    clearTruePeakGuard (true);
    ceilingSchedule.reset (settings.threshold);
    streamPosition = 0;
    inputGain.prepare (sampleRate);
    switchFade.prepare (sampleRate);
    const int longestLatency = static_cast<int> (airEQ.getFirLength() / 2 + lsp::dspu::TruePeakGuard::kDelay) + maxDelaySamples();
    bypassPath.prepare (sampleRate, maxBlock, longestLatency);
    bypassPath.setLatency (latencyFor (limiters[0].get_lookahead(), truePeak));
    freshStream = true;

    reportLatency (latencyFor (limiters[0].get_lookahead(), truePeak));
    configuredTruePeak = truePeak;
    configuredLookahead = limiters[0].get_lookahead();

    isPrepared = true;
    announceParametersToLv2Host();
}

// JUCE's LV2 wrapper tells the host a parameter's value only when the value
// changes (a patch:Set at the next run), and answers no request for them: a host
// would show every control at 0. So whenever a host needs all the values (when it
// starts running the plug-in, after a state restore or a preset file), each is
// announced; the parameter store and the processor's own listener see an
// unchanged value and do nothing.
void KRNimbraAudioProcessor::announceParametersToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;

    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void KRNimbraAudioProcessor::releaseResources()
{
    isPrepared = false;
}

void KRNimbraAudioProcessor::reset()
{
    if (! isPrepared)
        return;

    // Settings changed since the last block take effect at once, as in prepareToPlay.
    limiterSettingsPending = false;
    reconfigureLimitersAndDelay (truePeakEnabled, true);
    airEQ.reset();
    outputMeter.reset();
    inputGain.reset();
    switchFade.reset();
    bypassPath.reset();
    freshStream = true;
}

void KRNimbraAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (! isPrepared)
        return;

    updateParameters();
    limiterSettingsPending = true;

    if (parameterID == Parameters::lookaheadID || parameterID == Parameters::truePeakID)
    {
        const bool truePeak = truePeakEnabled;
        reportLatency (latencyFor (lookaheadSamplesFor (lookaheadMs, truePeak), truePeak));
    }
}

// Reported where lookahead or true peak change, not by the audio thread when it
// reconfigures: the host's listeners run inside setLatencySamples.
void KRNimbraAudioProcessor::reportLatency (int latency)
{
    const juce::SpinLock::ScopedLockType lock (latencyLock);
    setLatencySamples (latency);
}

void KRNimbraAudioProcessor::applyPendingLimiterSettings()
{
    if (! limiterSettingsPending.exchange (false))
        return;

    const auto settings = currentLimiterSettings();
    for (auto& limiter : limiters)
        settings.applyTo (limiter, false);
    if (settings.threshold == ceilingInForce)
        return;
    // Both lists of glides must take the same ones: with no room left in
    // either, the change waits for the next block.
    if (ceilingSchedule.full() || (configuredTruePeak && truePeakGuard.glides_full()))
    {
        limiterSettingsPending = true;
        return;
    }

    // The ceiling enters where the sidechain is read: the limiters keep their
    // threshold and read the sidechain scaled by it over the ceiling, which
    // glides to the new one (a raised cosine in dB) over a lookahead from the
    // first sample that enters after the change. Each sample is limited to the
    // ceiling it entered with, none after a lookahead exceeds the new one, and
    // the limiters' own attack and release take the gain there. The guard
    // takes each sample's ceiling as the sample reaches it.
    ceilingInForce = settings.threshold;
    const auto lookahead = static_cast<size_t> (configuredTruePeak ? configuredLookahead / 4 : configuredLookahead);
    // A sample that enters now reaches the sidechain after Air's delay (and the
    // oversampler's), and the guard after the limiter's alignment too.
    const auto air = static_cast<int64_t> (airEQ.getFirLength() / 2);
    const auto read = air + static_cast<int64_t> (configuredTruePeak ? oversamplers[0].get_latency() : 0);
    const auto glide = ceilingSchedule.glide_to (streamPosition + read, settings.threshold, lookahead);
    if (configuredTruePeak)
    {
        const auto arrival = streamPosition + air + audioDelay (configuredLookahead, true);
        truePeakGuard.follow_glide (glide, arrival - glide.start);
    }
}

bool KRNimbraAudioProcessor::switchWanted() const
{
    const bool truePeak = truePeakEnabled;
    return truePeak != configuredTruePeak || lookaheadSamplesFor (lookaheadMs, truePeak) != configuredLookahead;
}

// The limiters, sidechain and delays start over with the settings as they
// stand, the ceiling as the limiters' threshold.
void KRNimbraAudioProcessor::reconfigureLimitersAndDelay (bool truePeak, bool streamStarts)
{
    configuredLookaheadMs = lookaheadMs;
    const auto settings = currentLimiterSettings();
    const auto rate = LimiterSettings::limiterRate (currentSampleRate, truePeak);
    for (auto& limiter : limiters)
    {
        limiter.set_sample_rate (rate);
        settings.applyTo (limiter, true);
        limiter.clear();
    }
    ceilingInForce = settings.threshold;
    ceilingSchedule.reset (settings.threshold);
    streamPosition = 0;
    if (streamStarts || (truePeak && ! configuredTruePeak))
        for (auto& oversampler : oversamplers)
            oversampler.clear_history();

    const auto lookahead = limiters[0].get_lookahead();
    configuredTruePeak = truePeak;
    configuredLookahead = lookahead;

    const auto delay = static_cast<size_t> (audioDelay (lookahead, truePeak));
    for (auto& delayLine : delayLines)
    {
        delayLine.set_delay (delay);
        delayLine.clear();
    }
    truePeakGuard.set_threshold (settings.threshold);
    truePeakGuard.set_reading_delay (lookahead / 4);
    clearTruePeakGuard (streamStarts);
    bypassPath.setLatency (latencyFor (lookahead, truePeak));
}

// Samples of silence after a switch: the delays' own, before the new path's
// first sample comes out, and kSettleMs more, so that the limiters have heard
// the music a while (their holds follow its crests) before it is heard again.
int KRNimbraAudioProcessor::switchSilence() const
{
    const auto guard = configuredTruePeak ? static_cast<int> (lsp::dspu::TruePeakGuard::kDelay) : 0;
    const auto settle = static_cast<int> (std::lround (kSettleMs * 0.001 * currentSampleRate));
    return audioDelay (configuredLookahead, configuredTruePeak) + guard + settle;
}

void KRNimbraAudioProcessor::ensureScratchCapacity (int numSamples)
{
    // Only a block longer than the prepared maximum gets here with work to do.
    for (auto* scratch : { &gainCurveBuffer, &oversampledBuffer, &scaledSidechain })
        if (4 * numSamples > scratch->getNumSamples())
            scratch->setSize (kMaxChannels, 4 * numSamples, false, false, true);
    bypassPath.ensureCapacity (numSamples);
}

void KRNimbraAudioProcessor::computeGainCurves (const juce::AudioBuffer<float>& buffer, int numChannels, bool truePeak)
{
    const auto numSamples = static_cast<size_t> (buffer.getNumSamples());
    for (int c = 0; c < numChannels; ++c)
    {
        const auto index = static_cast<size_t> (c);
        float* curve = gainCurveBuffer.getWritePointer (c);
        const float* sidechain = buffer.getReadPointer (c);
        size_t length = numSamples;
        if (truePeak)
        {
            // The limiter sees the signal between the samples too.
            float* upsampled = oversampledBuffer.getWritePointer (c);
            oversamplers[index].upsample (upsampled, sidechain, numSamples);
            sidechain = upsampled;
            length = 4 * numSamples;
        }
        sidechain = scaleToCeiling (sidechain, scaledSidechain.getWritePointer (c), numSamples, truePeak ? 4 : 1);
        limiters[index].process (curve, sidechain, length);
    }
}

// Leaves in channel 0 of the curve buffer one gain per host sample: the minimum
// over the channels (one gain keeps the stereo image) and, in true-peak mode,
// over the four quarter-sample positions that the sample stands for.
void KRNimbraAudioProcessor::linkGainCurves (int numChannels, int numSamples, bool truePeak)
{
    float* linked = gainCurveBuffer.getWritePointer (0);
    const int curveLength = truePeak ? 4 * numSamples : numSamples;
    if (numChannels > 1)
        juce::FloatVectorOperations::min (linked, linked, gainCurveBuffer.getReadPointer (1), curveLength);

    if (truePeak)
        for (int s = 0; s < numSamples; ++s)
            linked[s] = std::min (std::min (linked[4 * s], linked[4 * s + 1]), std::min (linked[4 * s + 2], linked[4 * s + 3]));
}

void KRNimbraAudioProcessor::applyLinkedGain (juce::AudioBuffer<float>& buffer, int numChannels)
{
    const int numSamples = buffer.getNumSamples();
    const float* linked = gainCurveBuffer.getReadPointer (0);

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        delayLines[static_cast<size_t> (c)].process (samples, samples, static_cast<size_t> (numSamples));
        juce::FloatVectorOperations::multiply (samples, linked, numSamples);
    }
}

void KRNimbraAudioProcessor::guardTruePeaks (juce::AudioBuffer<float>& buffer, int numChannels)
{
    const float* readings[kMaxChannels] {};
    for (int c = 0; c < numChannels; ++c)
        readings[c] = oversampledBuffer.getReadPointer (c);
    truePeakGuard.process (buffer.getArrayOfWritePointers(), static_cast<size_t> (numChannels), readings,
                           gainCurveBuffer.getReadPointer (0), static_cast<size_t> (buffer.getNumSamples()));
}

// The sidechain over the ceiling each point is read with, in the limiters'
// threshold; as it is while the ceiling stands at that threshold.
const float* KRNimbraAudioProcessor::scaleToCeiling (const float* sidechain, float* scaled, size_t numSamples, size_t pointsPerSample) const
{
    const float threshold = limiters[0].get_threshold();
    if (ceilingSchedule.still_from (streamPosition))
    {
        const float ceiling = ceilingSchedule.at (streamPosition);
        if (ceiling == threshold)
            return sidechain;
        juce::FloatVectorOperations::multiply (scaled, sidechain, threshold / ceiling, static_cast<int> (numSamples * pointsPerSample));
        return scaled;
    }
    for (size_t i = 0; i < numSamples; ++i)
    {
        const float scale = threshold / ceilingSchedule.at (streamPosition + static_cast<int64_t> (i));
        for (size_t p = 0; p < pointsPerSample; ++p)
            scaled[pointsPerSample * i + p] = sidechain[pointsPerSample * i + p] * scale;
    }
    return scaled;
}

void KRNimbraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, false);
}

void KRNimbraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, true);
}

void KRNimbraAudioProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    midiLearnManager.processMidi (midi);
    // A host's empty call (a parameter flush) is not the stream's first block:
    // settings wait for the audio.
    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    const int numChannels = std::min (buffer.getNumChannels(), kMaxChannels);
    ensureScratchCapacity (numSamples);

    // Values that came before the stream's first block (LV2 hosts hand them
    // over after prepare) take effect at once; later ones glide or switch.
    if (freshStream)
    {
        limiterSettingsPending = false;
        reconfigureLimitersAndDelay (truePeakEnabled, true);
    }
    else
    {
        applyPendingLimiterSettings();
        if (switchWanted())
            switchFade.request();
    }
    freshStream = false;
    inputGain.setTarget (juce::Decibels::decibelsToGain (gainDb.load()));

    // A lookahead or true-peak switch splits the block where the output has faded out.
    for (int offset = 0; offset < numSamples;)
    {
        int count = numSamples - offset;
        if (switchFade.pending())
        {
            if (! switchWanted())
                switchFade.cancel();
            else if (switchFade.samplesBeforeSwitch() == 0)
            {
                reconfigureLimitersAndDelay (truePeakEnabled, false);
                switchFade.switched (switchSilence());
            }
            else
                count = std::min (count, switchFade.samplesBeforeSwitch());
        }
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), numChannels, offset, count);
        processPart (part, numChannels, bypassed);
        offset += count;
    }
}

void KRNimbraAudioProcessor::processPart (juce::AudioBuffer<float>& buffer, int numChannels, bool bypassed)
{
    const int numSamples = buffer.getNumSamples();
    // The mode the limiters and delays are set up for, even if the switch moves meanwhile.
    const bool truePeak = configuredTruePeak;

    bypassPath.capture (buffer, numChannels, 0, numSamples);
    inputGain.process (buffer, numChannels);
    // The switch acts at this block, on the audio's own timeline.
    airEQ.process (buffer, numChannels, airEnabled.load());
    // Finite samples near the largest float can overflow in the Air convolution.
    for (int c = 0; c < numChannels; ++c)
        silenceNonFinite (buffer.getWritePointer (c), numSamples);
    computeGainCurves (buffer, numChannels, truePeak);
    linkGainCurves (numChannels, numSamples, truePeak);
    applyLinkedGain (buffer, numChannels);
    if (truePeak)
        guardTruePeaks (buffer, numChannels);
    bypassPath.mix (buffer, numChannels, 0, numSamples, bypassed);
    switchFade.process (buffer, numChannels, 0, numSamples);
    outputMeter.measure (buffer, numChannels, gainCurveBuffer.getReadPointer (0), meters);
    streamPosition += numSamples;
    ceilingSchedule.forget (streamPosition);
}

double KRNimbraAudioProcessor::getTailLengthSeconds() const
{
    return static_cast<double> (lookaheadMs.load()) / 1000.0;
}

// Controllers reach MIDI learn only if hosts see a MIDI input (JUCE's LV2 client
// offers its MIDI port only when this is true).
bool KRNimbraAudioProcessor::acceptsMidi() const { return true; }
bool KRNimbraAudioProcessor::producesMidi() const { return false; }
bool KRNimbraAudioProcessor::isMidiEffect() const { return false; }

void KRNimbraAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory = factory;
}

juce::AudioProcessorEditor* KRNimbraAudioProcessor::createEditor()
{
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

bool KRNimbraAudioProcessor::hasEditor() const { return editorFactory.load() != nullptr; }

int KRNimbraAudioProcessor::getNumPrograms() { return 1; }
int KRNimbraAudioProcessor::getCurrentProgram() { return 0; }
void KRNimbraAudioProcessor::setCurrentProgram (int) {}
const juce::String KRNimbraAudioProcessor::getProgramName (int) { return {}; }
void KRNimbraAudioProcessor::changeProgramName (int, const juce::String&) {}

void KRNimbraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The mappings go into the copy being saved rather than into the live tree,
    // which the message thread may be editing at this moment.
    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (stateLock);
        copy = apvts.copyState();
        midiLearnManager.writeMappingsTo (copy);
    }
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void KRNimbraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = safexml::fromStateBlob (data, sizeInBytes);

    {
        const juce::ScopedLock lock (stateLock);
        if (xml != nullptr && xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        {
            auto tree = juce::ValueTree::fromXml (*xml);
            storedtree::keepCurrentValuesWhereMissing (tree, apvts);
            apvts.replaceState (tree);
            updateParameters();
        }
        midiLearnManager.loadFromState();
    }
    announceParametersToLv2Host();
}

void KRNimbraAudioProcessor::restoreParameterTree (juce::ValueTree tree)
{
    {
        const juce::ScopedLock lock (stateLock);
        storedtree::keepCurrentValuesWhereMissing (tree, apvts);
        apvts.replaceState (tree);
        updateParameters();
        // A preset carries no mappings: write the instance's back into the live tree.
        midiLearnManager.saveToState();
    }
    announceParametersToLv2Host();
}

bool KRNimbraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}
