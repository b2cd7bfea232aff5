/*
 * Runs the learn sequence and carries controller values from the audio thread to the parameters. A
 * learn goes from startLearning, through the capture in processMidi and its pickup in
 * timerCallback, to assignLearnedControl, which stores the binding. The mapping list under
 * stateLock is the master copy and the atomic table is derived from it, so each change to the list
 * is followed by rebuildAtomicTable.
 */
#include "processor/MidiLearnManager.h"

#include "state/StoredNumbers.h"
#include "state/StoredTree.h"

#include <algorithm>

namespace
{
    const juce::Identifier mapType { "MAP" };
    const juce::Identifier ccProperty { "cc" };
    const juce::Identifier channelProperty { "ch" };
    const juce::Identifier parameterProperty { "param" };

    bool isControlChange (juce::uint8 status) noexcept
    {
        // The high four bits give the message type and the low four the channel, so 0xB3 is a
        // control change on channel 4.
        return (status & 0xF0) == 0xB0;
    }
}

MidiLearnManager::MidiLearnManager (juce::AudioProcessorValueTreeState& state, juce::CriticalSection& lock)
    : valueTreeState (state), stateLock (lock)
{
    for (auto& slot : lookupTable)
        slot.store (nullptr);
    startTimer (kTimerPeriodMs);
}

MidiLearnManager::~MidiLearnManager()
{
    // The Timer base is destroyed only after the members, so stopping here keeps a tick from
    // reaching a dead queue or list.
    stopTimer();
}

void MidiLearnManager::processMidi (const juce::MidiBuffer& midi)
{
    // Read once, so one block is handled in a single mode even if the state changes meanwhile.
    const int state = audioLearnState.load();

    for (const auto event : midi)
    {
        if (event.numBytes < 3 || ! isControlChange (event.data[0]))
            continue;

        const int channelIndex = event.data[0] & 0x0F;
        const int controller = event.data[1];

        if (state == waitingForMidi)
        {
            // Only the first controller of a learn; number and channel before the flag.
            if (! capturePending.load())
            {
                capturedCC.store (controller);
                capturedChannel.store (channelIndex + 1);
                // The release store pairs with the acquire load in timerCallback: once the flag is
                // seen, the number and channel are visible too.
                capturePending.store (true, std::memory_order_release);
            }
            // While a learn waits for MIDI, controllers do not move the parameters they are
            // already mapped to.
            continue;
        }

        if (controller >= kControllers)
            continue;

        // Controller 7 on channel 2 is slot 1 * 128 + 7 = 135, the same formula as in
        // rebuildAtomicTable.
        auto* parameter = lookupTable[static_cast<size_t> (channelIndex * kControllers + controller)].load (std::memory_order_acquire);
        // A full queue drops the value instead of waiting. AbstractFifo keeps one slot free, so
        // 512 entries hold at most 511 values.
        if (parameter == nullptr || valueFifo.getFreeSpace() < 1)
            continue;

        // The scoped writer publishes the entry when it goes out of scope at the end of this pass.
        const auto writer = valueFifo.write (1);
        writer.forEach ([&] (int index) {
            pendingValues[static_cast<size_t> (index)] = { parameter, static_cast<float> (event.data[2]) / 127.0f };
        });
    }
}

void MidiLearnManager::timerCallback()
{
    // The slots are given back only when the reader goes out of scope, so they cannot be
    // overwritten while being applied.
    const auto reader = valueFifo.read (valueFifo.getNumReady());
    reader.forEach ([this] (int index) {
        const auto& pending = pendingValues[static_cast<size_t> (index)];
        if (pending.parameter != nullptr)
        {
            pending.parameter->setValue (pending.normalisedValue);
            // setValue tells nobody, so this message is what informs the host and the listening
            // controls.
            pending.parameter->sendValueChangedMessageToListeners (pending.normalisedValue);
        }
    });

    if (learnState == waitingForMidi && capturePending.load (std::memory_order_acquire))
    {
        learnedCC = capturedCC.load();
        learnedChannel = capturedChannel.load();
        capturePending.store (false);
        setLearnState (waitingForControl);
    }
}

void MidiLearnManager::setLearnState (LearnState state)
{
    learnState = state;
    // The message thread keeps its own plain copy, and this atomic one is for processMidi. Both
    // are set before the callback, which therefore sees the new state.
    audioLearnState.store (state);
    if (onStateChanged)
        onStateChanged();
}

void MidiLearnManager::startLearning()
{
    // Cleared before the state changes, so a leftover capture from an earlier learn is not taken
    // for the new one.
    capturePending.store (false);
    learnedCC = -1;
    learnedChannel = -1;
    setLearnState (waitingForMidi);
}

void MidiLearnManager::stopLearning()
{
    capturePending.store (false);
    setLearnState (idle);
}

void MidiLearnManager::assignLearnedControl (const juce::String& parameterID)
{
    if (parameterID.isEmpty() || learnState != waitingForControl || learnedCC < 0)
        return;

    {
        // The lock is re-entrant, so the calls below may take it again. The inner block releases
        // it before setLearnState runs the callback.
        const juce::ScopedLock lock (stateLock);
        // One controller drives one parameter, and one parameter follows one controller.
        mappings.erase (std::remove_if (mappings.begin(), mappings.end(), [&] (const Mapping& m) {
                            // If controller 7 drives A and controller 8 drives B, learning 7 for B
                            // removes both entries and leaves just 7 to B.
                            return (m.ccNumber == learnedCC && m.channel == learnedChannel) || m.parameterID == parameterID;
                        }),
                        mappings.end());
        mappings.push_back ({ learnedCC, learnedChannel, parameterID });
        lastMappedParameterID = parameterID;
        rebuildAtomicTable();
        saveToState();
    }
    setLearnState (mapped);
}

void MidiLearnManager::clearAllMappings()
{
    const juce::ScopedLock lock (stateLock);
    mappings.clear();
    rebuildAtomicTable();
    saveToState();
}

void MidiLearnManager::rebuildAtomicTable()
{
    // Release stores are enough to publish the pointers, and unlike
    // sequentially consistent ones they cost no locked instruction per slot.
    const juce::ScopedLock lock (stateLock);
    // A controller that arrives between this clearing and the refill finds a null slot and is
    // skipped.
    for (auto& slot : lookupTable)
        slot.store (nullptr, std::memory_order_release);

    for (const auto& m : mappings)
    {
        // Such entries stay in the list and are still saved, but get no slot. If two entries share
        // a slot, the later one wins.
        if (m.channel < 1 || m.channel > kChannels || m.ccNumber < 0 || m.ccNumber >= kControllers)
            continue;
        if (auto* parameter = valueTreeState.getParameter (m.parameterID))
            lookupTable[static_cast<size_t> ((m.channel - 1) * kControllers + m.ccNumber)].store (parameter, std::memory_order_release);
    }
}

// Reads the list without locking, so the caller must hold stateLock. The null arguments keep these
// edits out of any undo history.
juce::ValueTree MidiLearnManager::mappingsTree() const
{
    juce::ValueTree tree (storedtree::mappingsType);
    for (const auto& m : mappings)
    {
        juce::ValueTree map (mapType);
        map.setProperty (ccProperty, m.ccNumber, nullptr);
        map.setProperty (channelProperty, m.channel, nullptr);
        map.setProperty (parameterProperty, m.parameterID, nullptr);
        tree.appendChild (map, nullptr);
    }
    return tree;
}

void MidiLearnManager::writeMappingsTo (juce::ValueTree& state) const
{
    const juce::ScopedLock lock (stateLock);
    if (! state.isValid())
        return;

    // A restored state may hold more than one; leaving any would let it stand
    // in for the one loaded the next time.
    for (auto stale = state.getChildWithName (storedtree::mappingsType); stale.isValid(); stale = state.getChildWithName (storedtree::mappingsType))
        state.removeChild (stale, nullptr);
    // An empty list is written as an empty child, so cleared mappings stay cleared after a reload.
    state.appendChild (mappingsTree(), nullptr);
}

void MidiLearnManager::saveToState()
{
    const juce::ScopedLock lock (stateLock);
    writeMappingsTo (valueTreeState.state);
}

void MidiLearnManager::loadFromState()
{
    const juce::ScopedLock lock (stateLock);
    mappings.clear();
    // Without such a child the tree is invalid, the loop does not run and the list ends up empty.
    const auto tree = valueTreeState.state.getChildWithName (storedtree::mappingsType);
    for (const auto& child : tree)
        mappings.push_back ({ storednumbers::toInt (child.getProperty (ccProperty, -1), -1),
                              storednumbers::toInt (child.getProperty (channelProperty, -1), -1),
                              child.getProperty (parameterProperty, juce::String()).toString() });
    rebuildAtomicTable();
}

std::vector<MidiLearnManager::Mapping> MidiLearnManager::getMappings() const
{
    const juce::ScopedLock lock (stateLock);
    // Returns a copy, which the caller can use after the lock is released.
    return mappings;
}
