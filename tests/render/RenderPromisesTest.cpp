// What the renderer promises a delivery: the ceiling it names holds in the
// file by an independent reading, the report says what ran and what the input
// held, and a check that fails says so with advice.
#include "AudioMeasures.h"
#include "AudioMetadata.h"
#include "RenderFixture.h"
#include "TestSignals.h"
#include "state/FactoryPresets.h"
#include "state/Parameters.h"
#include "state/PresetFile.h"

namespace
{
    // A value missing from the report converts to 0.0 instead of failing, so where 0 could pass
    // for a result the caller has to check for void first.
    double dbOf (const juce::var& value)
    {
        return static_cast<double> (value);
    }

    // Turns a JUCE buffer into the form the measures functions take, building each channel from
    // its begin and end pointers.
    measures::Channels channelsOf (const juce::AudioBuffer<float>& audio)
    {
        measures::Channels channels;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            channels.emplace_back (audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples());
        return channels;
    }

    // The first factory preset with true peak off.
    int presetWithTruePeakOff()
    {
        // The index counts from 0, while --preset counts from 1. Without such a preset the result
        // is -1, which the caller must rule out before indexing the table.
        for (int i = 0; i < kNumFactoryPresets; ++i)
            if (! kFactoryPresets[static_cast<size_t> (i)].truePeak)
                return i;
        return -1;
    }
}

TEST_F (RenderFixture, TheCeilingNamedHoldsInTheFile)
{
    const double rate = 48000.0;
    // Six seconds of stereo, with a different seed for each channel.
    writeWav (file ("mix.wav"), toBuffer ({ testsignals::musicLike (6 * 48000, rate, 7), testsignals::musicLike (6 * 48000, rate, 8) }), rate);
    const int offPreset = presetWithTruePeakOff();
    // Has to stop the test: -1 cast to size_t would index far outside the preset table below.
    ASSERT_GE (offPreset, 0);
    {
        // Saves a state with true peak off and 9 dB of gain through the plugin's own preset code,
        // under the name that the preset file row gives. The braces end the processor before any
        // render starts.
        ProcessorHarness saved;
        saved.set (Parameters::truePeakID, 0.0f);
        saved.set (Parameters::gainID, 9.0f);
        ASSERT_TRUE (PresetFile::save (saved.processor->apvts, file ("no-tp.nmb")));
    }
    const auto presetNumber = juce::String (offPreset + 1);

    struct Case
    {
        const char* name;
        juce::StringArray options;
        double ceiling;
        // With true peak off the ceiling is a sample-peak ceiling, and says so.
        bool truePeak;
        // The renderer switched true peak on for the option that asks for it.
        bool switchedOn;
    };
    // A target or a codec check needs a true-peak ceiling, so it switches true peak on, even over
    // an explicit "off", and the report notes the change. A preset on its own keeps its
    // sample-peak ceiling. Under a target the preset's ceiling gives way to the target's, here
    // -1.0. The last two rows name no switch and show true peak on by default, hence no note.
    const std::vector<Case> cases {
        { "a target with true peak off", { "--target", "spotify", "--true-peak", "off" }, -1.0, true, true },
        { "a preset with true peak off", { "--preset", presetNumber }, kFactoryPresets[static_cast<size_t> (offPreset)].ceiling, false, false },
        { "that preset under a target", { "--preset", presetNumber, "--target", "youtube" }, -1.0, true, true },
        { "a preset file with true peak off under a codec check", { "--preset-file", "no-tp.nmb", "--codec-check", "mp3", "--ceiling", "-1" }, -1.0, true, true },
        { "the report at -1 dBTP", { "--gain", "8", "--ceiling", "-1" }, -1.0, true, false },
        { "the report at -0.1 dBTP", { "--gain", "8", "--ceiling", "-0.1" }, -0.1, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A copy, because c.options is still searched below for the options that decide the
        // expected counts.
        auto arguments = c.options;
        arguments.addArray ({ "--json", "mix.wav", "out.wav" });
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto track = parseJson (run.out)["tracks"][0];
        const auto& settings = track["settings"];
        EXPECT_EQ (static_cast<bool> (settings["truePeak"]), c.truePeak);
        EXPECT_EQ (settings["ceilingUnit"].toString(), c.truePeak ? "dBTP" : "dBFS");
        // Allows for a ceiling such as -0.1 having no exact binary form, so that a figure which
        // passed through a float still matches.
        EXPECT_NEAR (dbOf (settings["requestedCeilingDb"]), c.ceiling, 1e-3);
        // The notes are searched as JSON text, so the test does not depend on how they are divided
        // up.
        EXPECT_EQ (juce::JSON::toString (track["notes"]).contains ("true peak switched on"), c.switchedOn) << run.out;

        // Rendered once, at the ceiling asked for; a codec check encodes that render.
        const auto& renders = track["renders"];
        EXPECT_EQ (static_cast<int> (renders["limited"]), 1);
        EXPECT_EQ (static_cast<int> (renders["madeAgain"]), 0);
        EXPECT_EQ (static_cast<int> (renders["codecChecked"]), c.options.contains ("--codec-check") ? 1 : 0);
        // Passes that search for the gain are expected just where a target sets the loudness; the
        // other rows have their gain from an option or a preset. The match is on the whole
        // argument, so "--target-lufs" would not count.
        EXPECT_EQ (static_cast<int> (renders["gainSearch"]) > 0, c.options.contains ("--target"));
        // Exactly equal, with no tolerance: the limiter must run at the requested ceiling, not at
        // a slightly lower one.
        EXPECT_EQ (dbOf (settings["ceilingDb"]), dbOf (settings["requestedCeilingDb"]));

        // The report's own figure holds the ceiling, and so does the waveform by
        // an independent 16-times reading of the file.
        const auto written = read (file ("out.wav"));
        const auto& after = track["after"];
        if (c.truePeak)
        {
            // The report must hold the ceiling exactly by its own meter. The second meter
            // interpolates differently and gets 0.02 dB of room, so with a ceiling of -1.0 it may
            // read up to -0.98.
            const double independent = measures::toDb (measures::finePeak (channelsOf (written.audio), 0));
            EXPECT_LE (dbOf (after["truePeakDbtp"]), c.ceiling);
            EXPECT_LE (independent, c.ceiling + 0.02);
        }
        else
        {
            // The largest sample of both channels, read back from the file. The small tolerances
            // leave room for number rounding, not for an overshoot.
            const double samplePeak = measures::toDb (written.audio.getMagnitude (0, written.audio.getNumSamples()));
            EXPECT_LE (dbOf (after["samplePeakDbfs"]), c.ceiling + 1e-6);
            EXPECT_LE (samplePeak, c.ceiling + 1e-4) << samplePeak << " " << run.out;
        }
    }

    // The text says what the ceiling holds, and never reads over it by rounding.
    const auto text = render ({ "--preset", presetNumber, "mix.wav", "out.wav" }).out;
    // With the preset's true peak off, the text must give the ceiling in dBFS and not claim dBTP.
    EXPECT_TRUE (juce::String (text).contains (juce::String (kFactoryPresets[static_cast<size_t> (offPreset)].ceiling, 1) + " dBFS")) << text;
    EXPECT_FALSE (juce::String (text).contains ("OVER")) << text;
}

TEST_F (RenderFixture, NonFiniteInputIsCountedAndTheRestMeasured)
{
    const double rate = 48000.0;
    // A period of exactly 100 samples: the finite samples on either side of
    // the non-finite ones join up as one sine.
    const auto sine = testsignals::sine (48000, 480.0, rate, 0.5);
    struct Case
    {
        const char* name;
        int first, count;
        float value;
    };
    for (const auto& c : { Case { "one infinite sample", 12000, 1, std::numeric_limits<float>::infinity() },
                           Case { "a hundred NaN samples", 30000, 100, std::numeric_limits<float>::quiet_NaN() } })
    {
        SCOPED_TRACE (c.name);
        auto samples = sine;
        // Fills from first up to, but not including, first + count: the second case covers samples
        // 30000 to 30099, one whole period.
        std::fill_n (samples.begin() + c.first, c.count, c.value);
        // One channel, so the count in the report equals the number of samples filled.
        writeWav (file ("in.wav"), toBuffer ({ samples }), rate);

        const auto run = render ({ "--json", "in.wav", "out.wav" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto track = parseJson (run.out)["tracks"][0];
        EXPECT_EQ (static_cast<int> (track["nonFiniteSamples"]["count"]), c.count);
        EXPECT_EQ (static_cast<int> (track["nonFiniteSamples"]["firstPosition"]), c.first);
        // The finite samples are measured: a -6 dBFS sine, not "-inf".
        EXPECT_NEAR (dbOf (track["before"]["samplePeakDbfs"]), -6.02, 0.05);
        // Wider than for the sample peak, because a true peak is estimated between the samples.
        EXPECT_NEAR (dbOf (track["before"]["truePeakDbtp"]), -6.02, 0.1);
        // The JSON report goes to standard output, and the warning must still reach someone
        // reading standard error.
        const auto warning = juce::String (run.err);
        EXPECT_TRUE (warning.contains ("warning") && warning.contains (juce::String (c.count) + (c.count == 1 ? " sample" : " samples"))
                     && warning.contains ("sample " + juce::String (c.first)))
            << run.err;
    }
}

TEST_F (RenderFixture, CodecSafeThatFailsNamesTheCodecAndAdvisesALoudness)
{
    const double rate = 48000.0;
    // Four seconds of noise, seeded differently for left and right.
    writeWav (file ("dense.wav"), toBuffer ({ testsignals::whiteNoise (4 * 48000, 0.5f, 3), testsignals::whiteNoise (4 * 48000, 0.5f, 4) }), rate);

    // So loud a target that no lower ceiling can keep it: the codecs stay over.
    const auto run = render ({ "--json", "--codec-safe", "--codec-check", "aac", "--target-lufs", "-5", "--ceiling", "-1", "dense.wav", "out.wav" });
    // Code 3 sets a missed codec check apart from 1, a failed run, and 2, a bad command line. The
    // JSON report is still written in full and parsed below.
    EXPECT_EQ (run.exitCode, 3) << run.err;
    const auto safety = parseJson (run.out)["tracks"][0]["codecSafe"];
    EXPECT_FALSE (static_cast<bool> (safety["met"]));
    const auto shortfall = safety["shortfall"].toString();
    // The two parts surround the measured overshoot, which is left open because it depends on the
    // encoder.
    EXPECT_TRUE (shortfall.contains ("AAC 256 kb/s of dense.wav stays") && shortfall.contains ("dB over")) << shortfall;
    // Checked first, because a missing suggestion would convert to 0.0 and read as a loudness.
    ASSERT_FALSE (safety["suggestedTargetLufs"].isVoid());
    // The advice has to be quieter than the target that failed: -7.5 would pass, -4 would not.
    EXPECT_LT (dbOf (safety["suggestedTargetLufs"]), -5.0);
    // The message gives the advice as an option ready to use, rounded to one decimal, and it must
    // agree with the figure in the JSON report.
    EXPECT_TRUE (juce::String (run.err).contains ("--target-lufs " + juce::String (dbOf (safety["suggestedTargetLufs"]), 1))) << run.err;

    // The margins are worded against the ceiling asked for.
    const auto text = render ({ "--codec-check", "aac", "--ceiling", "-1", "dense.wav", "out.wav" }).out;
    // This run checks the codec without --codec-safe, and the ceiling keeps its decimal: -1 is
    // shown as -1.0.
    EXPECT_TRUE (juce::String (text).contains ("the -1.0 dBTP asked for")) << text;
}

namespace
{
    // A second of a quiet sine in the type the name says, carrying the metadata.
    void writeTagged (const juce::File& target, int majorFormat, const AudioMetadata& metadata)
    {
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 1;
        // 24-bit PCM is a sample format that WAV, AIFF and FLAC can all hold, so the container is
        // the one thing that varies.
        info.format = majorFormat | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open (target.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        // A fatal assertion leaves this helper but not the test that called it.
        ASSERT_NE (file, nullptr);
        // Before the first samples, because libsndfile wants header data such as the broadcast
        // chunk set before audio is written.
        applyAudioMetadata (file, majorFormat, metadata);
        const auto sine = testsignals::sine (48000, 440.0, 48000.0, 0.25);
        EXPECT_EQ (sf_writef_float (file, sine.data(), 48000), 48000);
        // Closed before the FLAC comments are added, as that step opens the finished file again by
        // its path.
        sf_close (file);
        if (majorFormat == SF_FORMAT_FLAC)
        {
            EXPECT_EQ (writeFlacComments (target.getFullPathName().toStdString(), metadata), "");
        }
    }

    // Returns the values in file order and keeps duplicates, so comparing with a list of one also
    // catches a tag written twice. Names must match exactly, including case.
    std::vector<std::string> valuesOf (const AudioMetadata& metadata, const std::string& name)
    {
        std::vector<std::string> values;
        for (const auto& [field, value] : metadata.comments)
            if (field == name)
                values.push_back (value);
        return values;
    }
}

TEST_F (RenderFixture, TagsBroadcastChunkAndCuesCrossIntoTheOutput)
{
    AudioMetadata tags;
    tags.comments = { { "TITLE", "Night Drive" }, { "ARTIST", "Ana Ortiz" }, { "ISRC", "GBAYE2600001" } };
    // A loudness tag describes the input: a player applying it to the master would undo the limiting.
    auto tagsWithLoudness = tags;
    // Added to a copy, so that tags remains the list expected in the output.
    tagsWithLoudness.comments.push_back ({ "REPLAYGAIN_TRACK_GAIN", "+5.00 dB" });
    writeTagged (file ("tagged.flac"), SF_FORMAT_FLAC, tagsWithLoudness);

    AudioMetadata broadcast;
    broadcast.comments = { { "TITLE", "Evening News" } };
    // Zeroed first, so the fields not set here are zero and the text arrays end properly.
    BroadcastInfo bext {};
    std::strcpy (bext.description, "Evening news, final mix");
    std::strcpy (bext.originator, "Nimbra tests");
    // A broadcast time reference counts samples since midnight: 172800000 / 48000 is 3600 seconds,
    // or 01:00:00.
    bext.time_reference_low = 172800000;
    broadcast.broadcastInfo = bext;
    SF_CUE_POINT cue {};
    cue.indx = 1;
    // Halfway through the one-second file.
    cue.position = 24000;
    cue.sample_offset = 24000;
    broadcast.cues.push_back (cue);
    writeTagged (file ("bext.wav"), SF_FORMAT_WAV, broadcast);

    struct Case
    {
        const char* input;
        const char* output;
        juce::StringArray options;
        std::vector<std::pair<std::string, std::string>> carried;
        // The names a warning must give for what the output cannot hold.
        juce::StringArray leftOut;
        bool bextCarried;
    };
    // WAV and AIFF outputs lose the ISRC, and FLAC loses the broadcast chunk and the cues, each
    // with a warning that names it. The loudness tag is in neither list: it is dropped without
    // being reported as left out. With --no-metadata nothing crosses and nothing is warned about,
    // since the user asked for that.
    const std::vector<Case> cases {
        { "tagged.flac", "out.flac", {}, tags.comments, {}, false },
        { "tagged.flac", "out.wav", {}, { { "TITLE", "Night Drive" }, { "ARTIST", "Ana Ortiz" } }, { "ISRC" }, false },
        { "tagged.flac", "out.aiff", {}, { { "TITLE", "Night Drive" }, { "ARTIST", "Ana Ortiz" } }, { "ISRC" }, false },
        { "bext.wav", "out.wav", {}, broadcast.comments, {}, true },
        { "bext.wav", "out.flac", {}, broadcast.comments, { "bext", "cue points" }, false },
        { "tagged.flac", "out.flac", { "--no-metadata" }, {}, {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " -> " + c.output + " " + c.options.joinIntoString (" "));
        auto arguments = c.options;
        arguments.addArray ({ c.input, c.output });
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto written = readAudioMetadata (file (c.output).getFullPathName().toStdString());
        // Holds for the whole table, including the rows whose input had no such tag.
        EXPECT_TRUE (valuesOf (written, "REPLAYGAIN_TRACK_GAIN").empty());
        for (const auto& [name, value] : c.carried)
            EXPECT_EQ (valuesOf (written, name), std::vector<std::string> { value }) << name;
        // An empty list means no comments at all. The other rows look at the named fields and
        // accept further ones.
        if (c.carried.empty())
        {
            EXPECT_TRUE (written.comments.empty());
        }
        for (const auto& name : c.leftOut)
            EXPECT_TRUE (juce::String (run.err).contains ("warning: " + name + " of")) << run.err;
        if (c.leftOut.isEmpty())
        {
            EXPECT_FALSE (juce::String (run.err).contains ("left out")) << run.err;
        }
        // Fatal, because the optional is dereferenced below and must hold a value there.
        ASSERT_EQ (written.broadcastInfo.has_value(), c.bextCarried);
        if (c.bextCarried)
        {
            EXPECT_STREQ (written.broadcastInfo->description, bext.description);
            EXPECT_EQ (written.broadcastInfo->time_reference_low, bext.time_reference_low);
            // The count is settled before the first cue is read.
            ASSERT_EQ (written.cues.size(), 1u);
            EXPECT_EQ (written.cues[0].sample_offset, 24000u);
        }
    }
}
