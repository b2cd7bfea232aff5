#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// Binds MIDI controllers to parameters. The audio thread captures a controller
// for a learn or looks controllers up in a lock-free table and queues their
// values; a 16 ms timer on the message thread applies them. The mapping list
// lives in the parameter state tree as "MIDI_MAPPINGS".
class MidiLearnManager : private juce::Timer
{
public:
    struct Mapping
    {
        int ccNumber = -1;
        int channel = -1; // one-based
        juce::String parameterID;

        bool operator== (const Mapping& other) const
        {
            return ccNumber == other.ccNumber && channel == other.channel && parameterID == other.parameterID;
        }
    };

    enum LearnState { idle = 0, waitingForMidi = 1, waitingForControl = 2, mapped = 3 };

    static constexpr int kTimerPeriodMs = 16;
    static constexpr int kQueueSize = 512;
    static constexpr int kChannels = 16;
    static constexpr int kControllers = 128;

    // stateLock guards the live state tree and the mapping list against the
    // host's state calls on other threads; the audio thread never takes it.
    MidiLearnManager (juce::AudioProcessorValueTreeState& state, juce::CriticalSection& stateLock);
    ~MidiLearnManager() override;

    // Audio thread, first thing in every block. Never locks, allocates or moves a parameter.
    void processMidi (const juce::MidiBuffer& midi);

    // Message thread (public so that tests can drive the ticks).
    void timerCallback() override;

    void startLearning();
    void stopLearning();
    void assignLearnedControl (const juce::String& parameterID);
    void clearAllMappings();

    // Writes the list into the live state tree.
    void saveToState();
    // Writes the list into another tree of the same shape (a copy being saved).
    void writeMappingsTo (juce::ValueTree& state) const;
    // Replaces the list with the live tree's "MIDI_MAPPINGS" and rebuilds the table.
    void loadFromState();
    void rebuildAtomicTable();

    LearnState getLearnState() const noexcept { return learnState; }
    int getLearnedCC() const noexcept { return learnedCC; }
    int getLearnedChannel() const noexcept { return learnedChannel; }
    juce::String getLastMappedParameterID() const { return lastMappedParameterID; }
    std::vector<Mapping> getMappings() const;

    std::function<void()> onStateChanged;

private:
    struct PendingValue
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float normalisedValue = 0.0f;
    };

    void setLearnState (LearnState state);
    juce::ValueTree mappingsTree() const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::CriticalSection& stateLock;
    std::vector<Mapping> mappings;
    std::array<std::atomic<juce::RangedAudioParameter*>, kChannels * kControllers> lookupTable {};
    juce::AbstractFifo valueFifo { kQueueSize };
    std::array<PendingValue, kQueueSize> pendingValues {};
    std::atomic<bool> capturePending { false };
    std::atomic<int> capturedCC { -1 };
    std::atomic<int> capturedChannel { -1 };
    std::atomic<int> audioLearnState { idle };
    LearnState learnState = idle;
    juce::String lastMappedParameterID;
    int learnedCC = -1;
    int learnedChannel = -1;

    JUCE_DECLARE_NON_COPYABLE (MidiLearnManager)
};
