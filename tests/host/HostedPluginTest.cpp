// The built VST3 and LV2 bundles as a host loads them, through JUCE's own
// hosting classes.

#include "AudioMeasures.h"
#include "HostedBundles.h"
#include "TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sys/wait.h>

namespace
{
    enum class Format { VST3, LV2 };

    std::string formatName (const ::testing::TestParamInfo<Format>& info)
    {
        return info.param == Format::VST3 ? "VST3" : "LV2";
    }

    std::unique_ptr<juce::AudioPluginInstance> load (Format which, double rate, int blockSize)
    {
        auto plugin = loadHosted (which == Format::VST3 ? HostedKind::Vst3 : HostedKind::Lv2, rate, blockSize);
        if (plugin == nullptr)
            ADD_FAILURE() << "the built " << (which == Format::VST3 ? "VST3" : "LV2") << " bundle did not load";
        return plugin;
    }

    struct ExpectedParameter
    {
        const char* name;
        const char* label;
        const char* defaultText;
        // LV2 carries neither units nor the plug-in's texts: hosts format the number.
        const char* lv2DefaultText;
    };

    // The eight parameters in the plug-in's order, which VST3 hosts keep.
    const ExpectedParameter kParameters[] {
        { "Gain", "dB", "0.0", "0" },
        { "Ceiling", "dBTP", "-0.1", "-0.1" },
        { "Release", "%", "100.0", "100" },
        { "Attack", "%", "100.0", "100" },
        { "Lookahead", "ms", "5.0", "5" },
        { "Air", "", "On", "On" },
        { "True Peak", "", "On", "On" },
        { "Mode", "", "Modern", "Modern" },
    };

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Runs the plug-in on silence and the message loop, as a host keeps doing,
    // until done() holds or five seconds have passed; whether it held. LV2
    // plug-ins pass parameters and latency through ports written while they
    // run, VST3 plug-ins announce changes through the message thread.
    bool runUntil (juce::AudioPluginInstance& plugin, const std::function<bool()>& done)
    {
        juce::AudioBuffer<float> silence (plugin.getTotalNumInputChannels(), 64);
        juce::MidiBuffer midi;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // At least one block, so that what the host has queued reaches the plug-in.
        do
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            silence.clear();
            plugin.processBlock (silence, midi);
            runMessageLoopFor (10);
        } while (! done());
        return true;
    }

    void prepare (juce::AudioPluginInstance& plugin, double rate, int blockSize)
    {
        plugin.setRateAndBufferSizeDetails (rate, blockSize);
        plugin.prepareToPlay (rate, blockSize);
    }

    // The latency the host reads once the plug-in has reported the expected one,
    // or whatever it reads after the deadline.
    int reportedLatency (juce::AudioPluginInstance& plugin, int expected)
    {
        runUntil (plugin, [&] { return plugin.getLatencySamples() == expected; });
        return plugin.getLatencySamples();
    }

    juce::AudioBuffer<float> noise (int channels, int length, float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < length; ++s)
                buffer.setSample (c, s, dist (rng));
        return buffer;
    }

    // Processes as a host does, in blocks of blockSize, and returns the output
    // moved back by the reported latency.
    juce::AudioBuffer<float> process (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize)
    {
        const int channels = input.getNumChannels(), length = input.getNumSamples();
        const int latency = plugin.getLatencySamples();
        juce::AudioBuffer<float> all (channels, length + latency);
        all.clear();
        for (int c = 0; c < channels; ++c)
            all.copyFrom (c, 0, input, c, 0, length);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (channels, blockSize);
        for (int offset = 0; offset < all.getNumSamples(); offset += blockSize)
        {
            const int n = std::min (blockSize, all.getNumSamples() - offset);
            block.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, all, c, offset, n);
            plugin.processBlock (block, midi);
            for (int c = 0; c < channels; ++c)
                all.copyFrom (c, offset, block, c, 0, n);
        }

        juce::AudioBuffer<float> output (channels, length);
        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, 0, all, c, latency, length);
        return output;
    }

    // The same input through nimbra-render, which runs the plug-in's processor
    // in its own process (this program has a JUCE of its own and cannot link it),
    // rendered once at the ceiling asked for.
    juce::AudioBuffer<float> renderThroughTheTool (const juce::AudioBuffer<float>& input, double rate)
    {
        const auto folder = juce::File::createTempFile ("nimbra-host-render");
        folder.createDirectory();
        const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                new juce::FileOutputStream (in), rate, static_cast<unsigned> (input.getNumChannels()), 32, {}, 0));
            writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples());
        }
        const auto report = folder.getChildFile ("report.json");
        const juce::String command = juce::String ("'") + NIMBRA_RENDER_EXECUTABLE + "' --json '" + in.getFullPathName() + "' '"
                                     + out.getFullPathName() + "' > '" + report.getFullPathName() + "'";
        // Its one-line error, if any, goes to this program's error output.
        const int status = std::system (command.toRawUTF8());
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        const auto track = juce::JSON::parse (report)["tracks"][0];
        EXPECT_EQ (static_cast<double> (track["settings"]["ceilingDb"]), static_cast<double> (track["settings"]["requestedCeilingDb"]));
        EXPECT_EQ (static_cast<int> (track["renders"]["limited"]), 1);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        juce::AudioBuffer<float> rendered;
        if (reader != nullptr)
        {
            rendered.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
            reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
        }
        folder.deleteRecursively();
        return rendered;
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return HUGE_VALF;
        float largest = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int s = 0; s < a.getNumSamples(); ++s)
                largest = std::max (largest, std::abs (a.getSample (c, s) - b.getSample (c, s)));
        return largest;
    }
}

class HostedPlugin : public ::testing::TestWithParam<Format>
{
};

TEST_P (HostedPlugin, NameAndParametersAsHostsSeeThem)
{
    const auto plugin = load (GetParam(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Nimbra True Peak Limiter");
    const bool vst3 = GetParam() == Format::VST3;

    // Besides the host's own bypass (and VST3's hidden stand-ins for MIDI
    // controllers, which hosts cannot automate), exactly the eight.
    const auto& parameters = plugin->getParameters();
    int ours = 0;
    for (auto* parameter : parameters)
        if (parameter != plugin->getBypassParameter() && parameter->isAutomatable())
            ++ours;
    EXPECT_EQ (ours, 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& expected = kParameters[i];
        SCOPED_TRACE (expected.name);
        auto* parameter = findParameter (*plugin, expected.name);
        ASSERT_NE (parameter, nullptr);
        const auto defaultText = vst3 ? expected.defaultText : expected.lv2DefaultText;
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 64), defaultText);
        EXPECT_EQ (parameter->getCurrentValueAsText(), defaultText);
        if (vst3)
        {
            EXPECT_EQ (parameters.indexOf (parameter), i);
            EXPECT_EQ (parameter->getLabel(), expected.label);
        }
    }
}

TEST_P (HostedPlugin, LatencyAndLayouts)
{
    const auto plugin = load (GetParam(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    const std::pair<double, int> latencies[] { { 44100.0, 601 }, { 48000.0, 621 }, { 96000.0, 1117 } };
    for (const auto& [rate, latency] : latencies)
    {
        prepare (*plugin, rate, 512);
        EXPECT_EQ (reportedLatency (*plugin, latency), latency) << rate;
        plugin->releaseResources();
    }

    // An LV2 bundle declares a fixed set of ports: stereo only.
    auto sets = juce::Array<juce::AudioChannelSet> { juce::AudioChannelSet::stereo() };
    if (GetParam() == Format::VST3)
        sets.add (juce::AudioChannelSet::mono());
    for (const auto& set : sets)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout)) << set.getDescription();
    }
    juce::AudioProcessor::BusesLayout mismatched;
    mismatched.inputBuses.add (juce::AudioChannelSet::mono());
    mismatched.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (mismatched));
}

TEST_P (HostedPlugin, ProcessesLikeTheInProcessProcessor)
{
    constexpr double rate = 48000.0;
    const auto channelCounts = GetParam() == Format::VST3 ? std::vector<int> { 2, 1 } : std::vector<int> { 2 };
    for (const int channels : channelCounts)
    {
        SCOPED_TRACE (channels);
        const auto plugin = load (GetParam(), rate, 512);
        ASSERT_NE (plugin, nullptr);
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin->setBusesLayout (layout));

        prepare (*plugin, rate, 512);
        ASSERT_EQ (reportedLatency (*plugin, 621), 621);

        const auto input = noise (channels, 24000, 4.0f, 7);
        const auto rendered = renderThroughTheTool (input, rate);
        // A fresh start, as the render has.
        plugin->releaseResources();
        prepare (*plugin, rate, 512);
        const auto hosted = process (*plugin, input, 512);
        EXPECT_EQ (largestDifference (hosted, rendered), 0.0f);
        EXPECT_LE (hosted.getMagnitude (0, hosted.getNumSamples()), juce::Decibels::decibelsToGain (-0.1f));
        plugin->releaseResources();
    }
}

// Through the host's interface: a Gain change glides in without a click, and
// the host's bypass passes the input a latency later, reached by a crossfade.
TEST_P (HostedPlugin, GainChangesAndBypassWithoutAClick)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto plugin = load (GetParam(), rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    findParameter (*plugin, "Air")->setValueNotifyingHost (0.0f);
    prepare (*plugin, rate, blockSize);
    const int latency = reportedLatency (*plugin, 621);
    ASSERT_EQ (latency, 621);
    auto* bypass = plugin->getBypassParameter();
    if (GetParam() == Format::VST3)
        ASSERT_NE (bypass, nullptr);

    // 1 kHz at -20 dBFS; Gain 0 -> +6 dB at block 40, bypassed from block 80.
    constexpr int blocks = 120, gainAt = 40, bypassAt = 80;
    const auto tone = testsignals::sine (static_cast<size_t> (blocks * blockSize), 1000.0, rate, 0.1);
    std::vector<float> out;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == gainAt)
            findParameter (*plugin, "Gain")->setValueNotifyingHost ((6.0f + 24.0f) / 48.0f);
        if (b == bypassAt && bypass != nullptr)
            bypass->setValueNotifyingHost (1.0f);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, tone.data() + b * blockSize, blockSize);
        plugin->processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }

    const auto at = [] (int b) { return static_cast<size_t> (b * blockSize); };
    EXPECT_LE (measures::clickPeakDb (out, rate, 5000.0, at (gainAt), at (gainAt) + static_cast<size_t> (latency) + 7200), -90.0);
    if (bypass == nullptr)
        return;
    EXPECT_LE (measures::clickPeakDb (out, rate, 5000.0, at (bypassAt), at (blocks)), -90.0);
    // Bypassed and faded: the input as it came, a latency later.
    for (size_t i = at (bypassAt) + 960; i < out.size(); ++i)
        ASSERT_EQ (out[i], tone[i - static_cast<size_t> (latency)]) << i;
    plugin->releaseResources();
}

TEST_P (HostedPlugin, StateTravelsThroughTheHostInterface)
{
    const auto first = load (GetParam(), 48000.0, 512);
    const auto second = load (GetParam(), 48000.0, 512);
    const auto fresh = load (GetParam(), 48000.0, 512);
    ASSERT_TRUE (first != nullptr && second != nullptr && fresh != nullptr);
    for (auto* plugin : { first.get(), second.get(), fresh.get() })
        prepare (*plugin, 48000.0, 512);

    const auto showsValues = [] (juce::AudioPluginInstance& plugin, const float* values) {
        for (int i = 0; i < 8; ++i)
        {
            const auto* parameter = findParameter (plugin, kParameters[i].name);
            if (parameter == nullptr || parameter->getCurrentValueAsText() != parameter->getText (values[i], 64))
                return false;
        }
        return true;
    };

    const float changed[] { 0.75f, 0.2f, 0.5f, 0.3f, 0.9f, 0.0f, 0.0f, 0.75f };
    float defaults[8];
    for (int i = 0; i < 8; ++i)
        if (auto* parameter = findParameter (*first, kParameters[i].name))
        {
            defaults[i] = parameter->getDefaultValue();
            parameter->setValueNotifyingHost (changed[i]);
        }
    ASSERT_TRUE (runUntil (*first, [&] { return showsValues (*first, changed); }));

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // Into a second instance, and back into the first after it moved on.
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    for (int i = 0; i < 8; ++i)
        if (auto* parameter = findParameter (*first, kParameters[i].name))
            parameter->setValueNotifyingHost (defaults[i]);
    ASSERT_TRUE (runUntil (*first, [&] { return showsValues (*first, defaults); }));
    first->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (auto* instance : { first.get(), second.get() })
        EXPECT_TRUE (runUntil (*instance, [&] { return showsValues (*instance, changed); }));

    // What the host shows is what runs: both restored instances process alike,
    // and unlike one at the defaults. (An LV2 host re-creates the instance when
    // it prepares and restores the state into it.)
    for (auto* plugin : { first.get(), second.get(), fresh.get() })
    {
        plugin->releaseResources();
        prepare (*plugin, 48000.0, 512);
    }
    const auto input = noise (2, 12000, 4.0f, 3);
    const auto restored = process (*first, input, 512);
    EXPECT_EQ (largestDifference (restored, process (*second, input, 512)), 0.0f);
    EXPECT_GT (largestDifference (restored, process (*fresh, input, 512)), 0.01f);
}

// A bounce repeats: the same input, settings and block size give the same
// output on every run, when the host moves a setting between blocks and when
// it restores a state into an instance it has prepared. Run back to back, as
// fast as the host can, with no waiting.
TEST_P (HostedPlugin, RendersRepeat)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    struct Change
    {
        int block;
        const char* parameter;
        float value; // normalised
    };
    struct Row
    {
        const char* name;
        std::vector<Change> changes;
        // The state to restore after prepare, from an instance with these changes made.
        std::vector<Change> restored;
    };
    const Row rows[] = {
        { "Air off and on again", { { 20, "Air", 0.0f }, { 45, "Air", 1.0f } }, {} },
        { "Mode", { { 15, "Mode", 0.75f } }, {} },
        { "Lookahead", { { 25, "Lookahead", 0.9f } }, {} },
        { "True Peak off", { { 35, "True Peak", 0.0f } }, {} },
        { "Ceiling", { { 40, "Ceiling", 0.3f } }, {} },
        { "a state restored into a prepared instance", {}, { { 0, "Air", 0.0f }, { 0, "Mode", 0.5f }, { 0, "Lookahead", 0.2f } } },
    };

    const auto input = noise (2, 60 * blockSize, 4.0f, 11);
    const auto render = [&] (const Row& row) {
        const auto plugin = load (GetParam(), rate, blockSize);
        if (plugin == nullptr)
            return juce::AudioBuffer<float> {};
        if (! row.restored.empty())
        {
            // An LV2 host hands parameter changes over while the plug-in runs: one block.
            const auto donor = load (GetParam(), rate, blockSize);
            prepare (*donor, rate, blockSize);
            for (const auto& change : row.restored)
                findParameter (*donor, change.parameter)->setValueNotifyingHost (change.value);
            juce::AudioBuffer<float> silence (2, blockSize);
            silence.clear();
            juce::MidiBuffer none;
            donor->processBlock (silence, none);
            juce::MemoryBlock state;
            donor->getStateInformation (state);
            prepare (*plugin, rate, blockSize);
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }
        else
        {
            prepare (*plugin, rate, blockSize);
        }

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> output (2, input.getNumSamples()), block (2, blockSize);
        for (int b = 0; b * blockSize < input.getNumSamples(); ++b)
        {
            for (const auto& change : row.changes)
                if (change.block == b)
                    findParameter (*plugin, change.parameter)->setValueNotifyingHost (change.value);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, b * blockSize, blockSize);
            plugin->processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, b * blockSize, block, c, 0, blockSize);
        }
        return output;
    };

    const auto unchanged = render ({ "nothing", {}, {} });
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto first = render (row);
        ASSERT_EQ (first.getNumSamples(), input.getNumSamples());
        EXPECT_EQ (largestDifference (first, render (row)), 0.0f);
        EXPECT_EQ (largestDifference (first, render (row)), 0.0f);
        // The change reached the plug-in.
        EXPECT_GT (largestDifference (first, unchanged), 1e-4f);
    }
}

TEST_P (HostedPlugin, EditorOpensAndCloses)
{
    const auto plugin = load (GetParam(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        runMessageLoopFor (300);
        // The host's frame takes the size of the plug-in's own view, 960 x 540 at first.
        EXPECT_EQ (editor->getWidth(), 960);
        EXPECT_EQ (editor->getHeight(), 540);
        editor.reset();
        runMessageLoopFor (50);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Format::VST3, Format::LV2), formatName);
