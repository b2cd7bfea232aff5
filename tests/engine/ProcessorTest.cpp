/*
 * Checks what a host sees of the processor outside plain playback: its identity and programs, the
 * channel layouts it takes, the latency and tail it reports, and its state after a release or a
 * reset. Parameters are set through the harness, and the processor is then asked directly. Order
 * matters, because a setting made before prepare, while prepared, or after releaseResources takes
 * effect at different moments. The reset test goes further and runs audio through two processors,
 * comparing their output and meters.
 */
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
    // The editor is the plug-in's to install; the engine alone has none.
    EXPECT_FALSE (p.hasEditor());
    EXPECT_EQ (p.createEditor(), nullptr);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, HasOneProgramThatCannotBeChanged)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getNumPrograms(), 1);
    // An index beyond the single program must be ignored, so the current program stays 0.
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
    // Equal input and output are not enough: 5.1 on both sides is refused too, as is a layout with
    // its input disabled.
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
    // Half the Air FIR, plus the lookahead, plus with true peak the sidechain
    // reading's lag of 33 samples and the output guard's 92.
    struct Row { double rate; bool truePeak; int latency; };
    // At 48 kHz the default 5 ms lookahead is 240 samples and half the FIR 256, giving 496, or 621
    // with the 125 of true peak. At 44.1 kHz the lookahead of 220.5 samples counts as 220. At 96
    // kHz half the FIR is 512, so 512 + 480 = 992.
    const Row rows[] = { { 48000.0, true, 621 }, { 44100.0, true, 601 }, { 96000.0, true, 1117 },
                         { 48000.0, false, 496 }, { 44100.0, false, 476 }, { 96000.0, false, 992 } };
    for (const auto& row : rows)
    {
        ProcessorHarness h;
        h.set (Parameters::truePeakID, row.truePeak ? 1.0f : 0.0f);
        h.prepare (row.rate, 512);
        EXPECT_EQ (h.processor->getLatencySamples(), row.latency) << row.rate << " Hz, true peak " << row.truePeak;
        h.set (Parameters::airID, 0.0f);
        EXPECT_EQ (h.processor->getLatencySamples(), row.latency) << "Air off keeps the latency";

        // A second prepare must work the latency out afresh; adding to the earlier figure would
        // fail here.
        h.prepare (row.rate, 512);
        EXPECT_EQ (h.processor->getLatencySamples(), row.latency) << "prepared twice at " << row.rate;
    }
}

TEST (Processor, TailFollowsTheLookahead)
{
    ProcessorHarness h;
    // Before any prepare the tail is already the default lookahead of 5 ms.
    EXPECT_DOUBLE_EQ (h.processor->getTailLengthSeconds(), 0.005);
    h.prepare (48000.0, 512);
    // The processor is prepared here, so the new tail shows without another prepare. The
    // comparison allows for float rounding of the parameter.
    h.set (Parameters::lookaheadID, 20.0f);
    EXPECT_NEAR (h.processor->getTailLengthSeconds(), 0.02, 1e-7);
}

TEST (Processor, ChangesWhileUnpreparedWaitForTheNextPrepare)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.processor->releaseResources();

    h.set (Parameters::lookaheadID, 10.0f);
    // With the resources released, tail and latency keep describing the last prepared state,
    // although the parameter already reads 10 ms.
    EXPECT_DOUBLE_EQ (h.processor->getTailLengthSeconds(), 0.005);
    EXPECT_EQ (h.processor->getLatencySamples(), 621);

    h.prepare (48000.0, 512);
    EXPECT_NEAR (h.processor->getTailLengthSeconds(), 0.01, 1e-7);
    // 10 ms at 48 kHz is 480 samples: 256 + 480 + 125 = 861.
    EXPECT_EQ (h.processor->getLatencySamples(), 861);
}

// reset() forgets the audio before it and takes settings changed since the last
// block at once: the same input then gives the same output and meter readings
// as on a processor freshly prepared with those settings.
TEST (Processor, ResetForgetsTheAudioAsAFreshPrepareDoes)
{
    using Settings = std::vector<std::pair<juce::String, float>>;
    // Settings in "prepared" are set before preparing; those in "changed" change
    // on the used processor just before its reset.
    struct Row { const char* name; Settings prepared, changed; };
    // The first two rows change nothing before the reset, so they test forgetting the audio alone;
    // the other three also need reset() to pick up new settings.
    const Row rows[] = {
        { "defaults", {}, {} },
        { "Air off", { { Parameters::airID, 0.0f } }, {} },
        { "Air switched off", {}, { { Parameters::airID, 0.0f } } },
        { "to sample peak, Classic", {}, { { Parameters::truePeakID, 0.0f }, { Parameters::modeID, 1.0f } } },
        { "to 20 ms, -3 dB, short attack and release", {},
          { { Parameters::lookaheadID, 20.0f }, { Parameters::ceilingID, -3.0f }, { Parameters::attackID, 10.0f }, { Parameters::releaseID, 5.0f } } },
    };
    const auto loud = testsignals::musicLike (30000, 48000.0, 2);
    const auto loudRight = signals::whiteNoise (30000, 6.0f, 3);
    const auto probe = testsignals::musicLike (24000, 48000.0, 4);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ProcessorHarness used, fresh;
        for (auto* h : { &used, &fresh })
        {
            for (const auto& [id, value] : row.prepared)
                h->set (id, value);
            h->set (Parameters::gainID, 8.0f);
        }
        // The fresh processor gets the changes before its prepare, the used one only after its
        // audio. Setting both here would leave reset() nothing to pick up.
        for (const auto& [id, value] : row.changed)
            fresh.set (id, value);
        used.prepare (48000.0, 512);
        fresh.prepare (48000.0, 512);

        // Stopped mid-stream, between limiter frames and Air partitions.
        used.process ({ loud, loudRight }, { 512, 77 });
        for (const auto& [id, value] : row.changed)
            used.set (id, value);
        used.processor->reset();

        // Two rows move the latency: without true peak it falls from 621 to 496, and a 20 ms
        // lookahead raises it to 256 + 960 + 125 = 1341.
        EXPECT_EQ (used.processor->getLatencySamples(), fresh.processor->getLatencySamples());
        // Samples are compared exactly, with both processors given the same block sizes. This must
        // run before the meters are read, so that their readings cover the probe.
        EXPECT_EQ (used.process ({ probe, probe }, { 512, 300 }), fresh.process ({ probe, probe }, { 512, 300 }));
        const auto& a = used.processor->meters;
        const auto& b = fresh.processor->meters;
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (a.truePeakDb[c].load(), b.truePeakDb[c].load());
            EXPECT_EQ (a.outputRmsDb[c].load(), b.outputRmsDb[c].load());
        }
        EXPECT_EQ (a.shortTermLoudness.load(), b.shortTermLoudness.load());
    }
}
