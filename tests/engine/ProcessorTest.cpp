#include "ProcessorHarness.h"

#include <gtest/gtest.h>

TEST (Processor, DeclaresItselfToTheHost)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getName(), "Nimbra True Peak Limiter");
    EXPECT_TRUE (p.acceptsMidi()); // so that hosts feed MIDI learn
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, HasOneProgramThatCannotBeChanged)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getNumPrograms(), 1);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (5), "");
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getProgramName (0), "");
}

TEST (Processor, AcceptsMatchingMonoOrStereoOnly)
{
    KRNimbraAudioProcessor p;
    using Set = juce::AudioChannelSet;
    struct Row { Set in, out; bool supported; };
    const Row rows[] = {
        { Set::mono(),   Set::mono(),   true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(),   Set::stereo(), false },
        { Set::stereo(), Set::mono(),   false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), row.supported)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

TEST (Processor, ReportsLatencyAtEachRateWithAndWithoutTruePeak)
{
    // Half the Air FIR, plus the lookahead, plus with true peak the sidechain reading's lag of 33 samples.
    struct Row { double rate; bool truePeak; int latency; };
    const Row rows[] = { { 48000.0, true, 529 }, { 44100.0, true, 509 }, { 96000.0, true, 1025 },
                         { 48000.0, false, 496 }, { 44100.0, false, 476 }, { 96000.0, false, 992 } };
    for (const auto& row : rows)
    {
        ProcessorHarness h;
        h.set (Parameters::truePeakID, row.truePeak ? 1.0f : 0.0f);
        h.prepare (row.rate, 512);
        EXPECT_EQ (h.processor->getLatencySamples(), row.latency) << row.rate << " Hz, true peak " << row.truePeak;
        h.set (Parameters::airID, 0.0f);
        EXPECT_EQ (h.processor->getLatencySamples(), row.latency) << "Air off keeps the latency";

        h.prepare (row.rate, 512);
        EXPECT_EQ (h.processor->getLatencySamples(), row.latency) << "prepared twice at " << row.rate;
    }
}

TEST (Processor, TailFollowsTheLookahead)
{
    ProcessorHarness h;
    EXPECT_DOUBLE_EQ (h.processor->getTailLengthSeconds(), 0.005);
    h.prepare (48000.0, 512);
    h.set (Parameters::lookaheadID, 20.0f);
    EXPECT_NEAR (h.processor->getTailLengthSeconds(), 0.02, 1e-7);
}

TEST (Processor, ChangesWhileUnpreparedWaitForTheNextPrepare)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.processor->releaseResources();

    h.set (Parameters::lookaheadID, 10.0f);
    EXPECT_DOUBLE_EQ (h.processor->getTailLengthSeconds(), 0.005);
    EXPECT_EQ (h.processor->getLatencySamples(), 529);

    h.prepare (48000.0, 512);
    EXPECT_NEAR (h.processor->getTailLengthSeconds(), 0.01, 1e-7);
    EXPECT_EQ (h.processor->getLatencySamples(), 769);
}
