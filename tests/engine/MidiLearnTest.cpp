/*
 * Follows MIDI controllers from learning to the parameter they move. processMidi captures a
 * controller while a learn is running and otherwise queues the values of mapped ones;
 * timerCallback then applies the queue to the parameters. The tests call timerCallback themselves,
 * so a value arrives at a known point. The mappings are also kept in the MIDI_MAPPINGS child of
 * the parameter state, from which loadFromState reads them back.
 */
#include "MidiLearnSteps.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
    float normalised (ProcessorHarness& h, const juce::String& id)
    {
        return h.processor->apvts.getParameter (id)->getValue();
    }

    // Records the normalised values a parameter announces, as the host sees them.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        // Runs inside the call that sets the parameter, so the list keeps the order in which
        // values were applied.
        void parameterValueChanged (int, float value) override { values.push_back (value); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    };
}

TEST (MidiLearn, LearnsChannel16IntoRow15AndStoresChannel16)
{
    ProcessorHarness h;
    auto& m = h.processor->midiLearnManager;
    // The helper takes the channel before the controller number, while a Mapping lists the
    // controller number first.
    learn (m, 16, 10, Parameters::ceilingID);
    EXPECT_EQ (m.getLearnState(), MidiLearnManager::mapped);
    EXPECT_EQ (m.getLearnedChannel(), 16);
    EXPECT_EQ (m.getLastMappedParameterID(), Parameters::ceilingID);

    const auto map = h.processor->apvts.state.getChildWithName ("MIDI_MAPPINGS").getChild (0);
    EXPECT_EQ (static_cast<int> (map.getProperty ("cc")), 10);
    EXPECT_EQ (static_cast<int> (map.getProperty ("ch")), 16);
    EXPECT_EQ (map.getProperty ("param").toString(), Parameters::ceilingID);

    // Status 0xBF: channel 16.
    m.processMidi (controllers ({ { 16, 10, 0 } }));
    m.timerCallback();
    // Zero is the bottom of the ceiling's range, far from its default of -0.1 dB, so reading it
    // proves that the channel 16 message was matched.
    EXPECT_EQ (normalised (h, Parameters::ceilingID), 0.0f);
}

TEST (MidiLearn, ControllerValuesArriveNormalised)
{
    ProcessorHarness h;
    auto& m = h.processor->midiLearnManager;
    learn (m, 1, 7, Parameters::releaseID);
    Recorder recorder;
    auto* release = h.processor->apvts.getParameter (Parameters::releaseID);
    release->addListener (&recorder);
    for (int value : { 0, 64, 127 })
    {
        m.processMidi (controllers ({ { 1, 7, value } }));
        m.timerCallback();
    }
    // The parameter holds a plain pointer to the recorder, which is destroyed before the harness,
    // so it has to be removed here.
    release->removeListener (&recorder);
    EXPECT_EQ (recorder.values, (std::vector<float> { 0.0f, 64.0f / 127.0f, 1.0f }));
    EXPECT_EQ (h.get (Parameters::releaseID), 100.0f);
}

TEST (MidiLearn, TwoControllersInALearningBlockCaptureOnlyTheFirstAndMoveNothing)
{
    ProcessorHarness h;
    auto& m = h.processor->midiLearnManager;
    // Controller 20 is mapped to the gain first. Without this, the second message below could not
    // move anything and the test would prove nothing.
    learn (m, 1, 20, Parameters::gainID);
    const float before = normalised (h, Parameters::gainID);

    m.startLearning();
    // The first message is captured. The second belongs to an existing mapping and would take the
    // gain to its maximum if it were applied during a learn.
    m.processMidi (controllers ({ { 2, 30, 100 }, { 1, 20, 127 } }));
    m.timerCallback();
    // Capturing does not complete the learn: no mapping is made until a parameter is assigned.
    EXPECT_EQ (m.getLearnState(), MidiLearnManager::waitingForControl);
    EXPECT_EQ (m.getLearnedCC(), 30);
    EXPECT_EQ (m.getLearnedChannel(), 2);
    EXPECT_EQ (normalised (h, Parameters::gainID), before);
}

TEST (MidiLearn, OneControllerPerParameterAndOneParameterPerController)
{
    ProcessorHarness h;
    auto& m = h.processor->midiLearnManager;
    learn (m, 1, 1, Parameters::ceilingID);
    // Learning the same controller for another parameter takes it away from the ceiling.
    learn (m, 1, 1, Parameters::gainID);
    EXPECT_EQ (m.getMappings(), (std::vector<MidiLearnManager::Mapping> { { 1, 1, Parameters::gainID } }));
    // The reverse case: a new controller for the gain replaces its old one, so the list still has
    // one entry.
    learn (m, 1, 2, Parameters::gainID);
    EXPECT_EQ (m.getMappings(), (std::vector<MidiLearnManager::Mapping> { { 2, 1, Parameters::gainID } }));
}

TEST (MidiLearn, ClearingLeavesAnEmptyMappingsElementLast)
{
    ProcessorHarness h;
    auto& m = h.processor->midiLearnManager;
    // Nothing has been mapped yet, but clearing still writes the element.
    m.clearAllMappings();
    const auto& state = h.processor->apvts.state;
    const auto last = state.getChild (state.getNumChildren() - 1);
    EXPECT_TRUE (last.hasType ("MIDI_MAPPINGS"));
    EXPECT_EQ (last.getNumChildren(), 0);
}

TEST (MidiLearn, RestoredChannelZeroStaysInTheListWithoutEffect)
{
    ProcessorHarness h;
    auto& m = h.processor->midiLearnManager;
    juce::ValueTree mappings ("MIDI_MAPPINGS");
    mappings.appendChild (juce::ValueTree ("MAP", { { "cc", 5 }, { "ch", 0 }, { "param", "gain" } }), nullptr);
    h.processor->apvts.state.appendChild (mappings, nullptr);
    // The tree was edited directly, so the manager has to be told to read it again.
    m.loadFromState();
    EXPECT_EQ (m.getMappings(), (std::vector<MidiLearnManager::Mapping> { { 5, 0, "gain" } }));

    const float before = normalised (h, Parameters::gainID);
    // MIDI channels run from 1 to 16, so no message can match a stored channel 0. A match would
    // have moved the gain from its default to the maximum.
    for (int channel = 1; channel <= 16; ++channel)
        m.processMidi (controllers ({ { channel, 5, 127 } }));
    m.timerCallback();
    EXPECT_EQ (normalised (h, Parameters::gainID), before);
}

// 600 values between two ticks: the ring holds 511; they apply in order.
TEST (MidiLearn, AFullQueueKeepsTheFirst511InOrder)
{
    ProcessorHarness h;
    auto& m = h.processor->midiLearnManager;
    learn (m, 3, 40, Parameters::attackID);
    Recorder recorder;
    auto* attack = h.processor->apvts.getParameter (Parameters::attackID);
    attack->addListener (&recorder);

    std::vector<float> sent;
    for (int i = 0; i < 600; ++i)
    {
        // 37 and 128 share no factor, so the values run through all 128 before repeating: 0, 37,
        // 74, 111, 20 and so on. Neighbours always differ, which makes a lost or swapped value
        // visible.
        const int value = (i * 37) % 128;
        m.processMidi (controllers ({ { 3, 40, value } }));
        sent.push_back (static_cast<float> (value) / 127.0f);
    }
    // A single tick empties the whole queue.
    m.timerCallback();
    attack->removeListener (&recorder);

    // Values that find the queue full are dropped, not written over older ones, so the last 89 of
    // the 600 are missing.
    sent.resize (511);
    EXPECT_EQ (recorder.values, sent);
}

TEST (MidiLearn, StoppingReturnsToIdleAndAssignOutsideALearnDoesNothing)
{
    ProcessorHarness h;
    auto& m = h.processor->midiLearnManager;
    int changes = 0;
    m.onStateChanged = [&changes] { ++changes; };
    m.assignLearnedControl (Parameters::gainID);
    EXPECT_TRUE (m.getMappings().empty());
    m.startLearning();
    m.stopLearning();
    EXPECT_EQ (m.getLearnState(), MidiLearnManager::idle);
    // One change for starting and one for stopping. The assignment before the learn reported none.
    EXPECT_EQ (changes, 2);
    // The callback refers to the local counter, which is destroyed before the processor, so it
    // must not stay installed.
    m.onStateChanged = nullptr;
}
