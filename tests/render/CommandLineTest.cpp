// nimbra-render's command line as sox and ffmpeg users expect it: help and
// version, unknown options, replacing outputs, links, standard input and
// output, units, batches that report every input.
#include "RenderFixture.h"
#include "RendererVersion.h"
#include "TestSignals.h"
#include "state/FactoryPresets.h"

namespace
{
    // Half a second of stereo at 48 kHz (24000 / 48000). The signal depends on the seed alone, so
    // a test can build the same mix again, and tests that need different material pass different
    // numbers.
    juce::AudioBuffer<float> shortMix (unsigned seed)
    {
        juce::AudioBuffer<float> audio (2, 24000);
        for (int c = 0; c < 2; ++c)
        {
            // The channel number is added to the seed so that left and right differ: shortMix (1)
            // draws on seeds 1 and 2.
            const auto samples = testsignals::scaled (testsignals::musicLike (24000, 48000.0, seed + static_cast<unsigned> (c)), 2.0f);
            audio.copyFrom (c, 0, samples.data(), 24000);
        }
        return audio;
    }
}

TEST_F (RenderFixture, HelpVersionAndUnknownOptions)
{
    // One input serves the whole table, so a case must leave the folder as it found it.
    writeWav (file ("in.wav"), shortMix (1), 48000.0);
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* expected;
        // Picks the stream searched for the text: help and version are the answer asked for and go
        // to standard output, complaints go to standard error.
        bool onStandardOutput;
    };
    // Exit code 2 marks a command line that cannot be acted on, 1 a run that failed on its files.
    // The /sys row relies on sysfs refusing new files, and its text stops at the colon because the
    // system's reason follows. NIMBRA_VERSION has to be a string literal, as it is joined to its
    // neighbours at compile time.
    const std::vector<Case> cases {
        { { "-h" }, 0, "Usage: nimbra-render", true },
        { { "--help" }, 0, "--overwrite", true },
        { { "--version" }, 0, "nimbra-render " NIMBRA_VERSION "\n", true },
        { { "in.wav", "out.wav", "--bogus" }, 2, "unknown option --bogus", false },
        { { "in.wav", "--bogus=3", "out.wav" }, 2, "unknown option --bogus", false },
        { { "-x", "in.wav", "out.wav" }, 2, "unknown option -x", false },
        { { "-q", "-v", "in.wav", "out.wav" }, 2, "contradict", false },
        // Paths in messages are as given, and failures say what and why.
        { { "sub/missing.wav", "out.wav" }, 1, "\"sub/missing.wav\" does not exist", false },
        { { "in.wav", "/sys/out.wav" }, 1, "\"/sys/out.wav\" cannot be written: ", false },
        { { "-t", "ogg", "in.wav", "out" }, 2, "--type: \"ogg\" is not wav, aiff or flac", false },
        { { "-t", "flac", "in.wav", "out.wav" }, 2, "--type flac does not match \"out.wav\"", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = render (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        const auto& shown = c.onStandardOutput ? run.out : run.err;
        // A search for a part, not a comparison, so the help text can grow without touching the
        // table.
        EXPECT_NE (shown.find (c.expected), std::string::npos) << shown;
        EXPECT_EQ (run.err.find ("System error"), std::string::npos) << run.err;
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

TEST_F (RenderFixture, AnOutputIsReplacedOnlyWhenAskedAndLinksAreWrittenThrough)
{
    writeWav (file ("in.wav"), shortMix (2), 48000.0);
    // The reference for the comparisons below: the same input and settings, written to a name that
    // was free.
    ASSERT_EQ (render ({ "in.wav", "direct.wav" }).exitCode, 0);

    // Tests that render onto one name repeatedly leave this on; with it off, the refusal to
    // replace can be seen.
    replaceOutputs = false;
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier master"));
    auto run = render ({ "in.wav", "out.wav" });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_NE (run.err.find ("\"out.wav\" exists; add -y (--overwrite) to replace it"), std::string::npos) << run.err;
    // The old text must survive whole, so the refusal has to come before the output is opened for
    // writing.
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier master");
    for (const char* flag : { "-y", "--overwrite" })
    {
        // Put back for each flag, because the flag before it has already turned the file into a
        // render.
        ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier master"));
        EXPECT_EQ (render ({ flag, "in.wav", "out.wav" }).exitCode, 0);
        EXPECT_TRUE (identical (read (file ("out.wav")).audio, read (file ("direct.wav")).audio));
    }

    // A link stays a link; the file it points to gets the render.
    ASSERT_TRUE (file ("masters").createDirectory());
    ASSERT_TRUE (file ("masters/final.wav").replaceWithText ("an earlier master"));
    // JUCE makes this call on the target and takes the link to create as its argument.
    ASSERT_TRUE (file ("masters/final.wav").createSymbolicLink (file ("link.wav"), true));
    EXPECT_EQ (render ({ "-y", "in.wav", "link.wav" }).exitCode, 0);
    // Renaming a finished temporary file onto the link's own name would fail here: the link would
    // become a plain file and masters/final.wav would keep its text.
    EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    EXPECT_TRUE (identical (read (file ("masters/final.wav")).audio, read (file ("direct.wav")).audio));
    // One file means that no temporary was left beside the link's target.
    EXPECT_EQ (file ("masters").getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST_F (RenderFixture, StandardInputAndOutputCarryWav)
{
    // One sample that is not a number, so that the report has a warning to carry.
    auto input = shortMix (3);
    // One sample in the left channel, which the report must count as 1 and warn about once.
    input.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    writeWav (file ("in.wav"), input, 48000.0);
    ASSERT_EQ (render ({ "--gain", "3", "in.wav", "direct.wav" }).exitCode, 0);
    // A folder of the test's own for temporary files, so that anything left behind can be counted.
    // The relative TMPDIR below works because the shell changes into the test folder first.
    ASSERT_TRUE (file ("tmp").createDirectory());
    const auto run = [this] (const juce::String& pipeline) {
        const juce::String command = "cd " + quote (folder.getFullPathName()) + " && export TMPDIR=tmp && cat in.wav | "
                                     + quote (NIMBRA_RENDER_EXECUTABLE) + " " + pipeline;
        // Quoted twice: the paths for bash, then the whole command for the shell that std::system
        // starts. Bash is named because PIPESTATUS belongs to it. The result is a wait status, not
        // an exit code, so it is compared with 0 alone.
        return std::system (("bash -c " + quote (command)).toRawUTF8());
    };

    // The audio goes to standard output, so the report goes to standard error,
    // as a JSON document that parses: its warnings are inside it.
    ASSERT_EQ (run ("--json --gain 3 - - > piped.wav 2> report.json"), 0) << file ("report.json").loadFileAsString();
    EXPECT_TRUE (identical (read (file ("piped.wav")).audio, read (file ("direct.wav")).audio));
    const auto report = juce::JSON::parse (file ("report.json").loadFileAsString());
    // A reference into report, which therefore has to stay a named variable.
    const auto& track = report["tracks"][0];
    EXPECT_EQ (track["input"].toString(), "-");
    EXPECT_EQ (track["output"].toString(), "-");
    EXPECT_EQ (track["status"].toString(), "rendered");
    EXPECT_EQ (static_cast<int> (track["nonFiniteSamples"]["count"]), 1);
    EXPECT_EQ (track["warnings"].size(), 1);

    // A reader that goes away early is an error, and no temporary file stays.
    EXPECT_NE (run ("--gain 3 - - 2> /dev/null | head -c 100 > /dev/null; exit ${PIPESTATUS[1]}"), 0);
    // PIPESTATUS[1] above is the renderer, between cat at 0 and head at 2. Without it the pipeline
    // would return head's status, and the renderer's failure would go unseen.
    EXPECT_EQ (file ("tmp").getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}

TEST_F (RenderFixture, QuietSaysOnlyWhatIsWrongAndVerboseSaysEachPass)
{
    writeWav (file ("in.wav"), shortMix (8), 48000.0);
    const auto quiet = render ({ "-q", "--ceiling", "-1", "in.wav", "quiet.wav" });
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_TRUE (quiet.out.empty()) << quiet.out;
    EXPECT_TRUE (quiet.err.empty()) << quiet.err;
    // Shows that the silence comes from a finished render, not from a run that did nothing.
    EXPECT_TRUE (file ("quiet.wav").existsAsFile());

    const auto verbose = render ({ "-v", "--target-lufs", "-14", "--ceiling", "-1", "in.wav", "verbose.wav" });
    EXPECT_EQ (verbose.exitCode, 0) << verbose.err;
    // The passes are told on standard error, so the report on standard output keeps its form.
    EXPECT_NE (verbose.err.find ("meets the loudness target at a ceiling of -1.0 dBTP"), std::string::npos) << verbose.err;
    EXPECT_NE (verbose.err.find ("rendered at a ceiling of"), std::string::npos) << verbose.err;
    EXPECT_NE (verbose.out.find ("Integrated"), std::string::npos);
}

TEST_F (RenderFixture, MeasuringOnlyWritesNothing)
{
    writeWav (file ("in.wav"), shortMix (4), 48000.0);
    const auto run = render ({ "--measure-only", "--json", "in.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // Copied, not bound by reference, because the parsed document is a temporary that ends with
    // this statement.
    const auto track = parseJson (run.out)["tracks"][0];
    EXPECT_EQ (track["status"].toString(), "measured");
    EXPECT_TRUE (track["after"].isVoid());
    // The mix peaks above full scale, and the measurement must show that instead of stopping at 0
    // dBTP.
    EXPECT_GT (static_cast<double> (track["before"]["truePeakDbtp"]), 0.0);
    // The one file is in.wav itself.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST_F (RenderFixture, UnitsAreTakenAlikeEverywhere)
{
    writeWav (file ("in.wav"), shortMix (5), 48000.0);
    // Each pair renders the same file: a value with its unit, and the bare number.
    struct Case
    {
        juce::StringArray withUnit, bare;
    };
    // Bare attack and release values are percentages. 2 ms of a 4 ms lookahead is 50. The release
    // row names no lookahead: 2.5 ms is 25 % of 10 ms, twice a default lookahead of 5 ms, so a new
    // default would need new numbers here.
    const std::vector<Case> cases {
        { { "--ceiling", "-1dB" }, { "--ceiling", "-1" } },
        { { "--ceiling=-1 dBTP" }, { "--ceiling", "-1" } },
        { { "--gain", "2 dB" }, { "--gain", "2" } },
        // A loudness the mix reaches unlimited, where loudness follows the gain evenly.
        { { "--target-lufs", "-20 LUFS" }, { "--target-lufs", "-20" } },
        // Attack is a share of the lookahead, release of twice it.
        { { "--lookahead", "4", "--attack", "2ms" }, { "--lookahead", "4", "--attack", "50" } },
        { { "--release", "2.5 ms" }, { "--release", "25" } },
        { { "--codec-check", "mp3:256k" }, { "--codec-check", "mp3:256" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.withUnit.joinIntoString (" "));
        // Copies, since the table is const and the file names are still to be added.
        auto withUnit = c.withUnit, bare = c.bare;
        withUnit.addArray ({ "--json", "in.wav", "unit.wav" });
        bare.addArray ({ "--json", "in.wav", "bare.wav" });
        const auto a = render (withUnit), b = render (bare);
        ASSERT_EQ (a.exitCode, 0) << a.err;
        ASSERT_EQ (b.exitCode, 0) << b.err;
        EXPECT_TRUE (identical (read (file ("unit.wav")).audio, read (file ("bare.wav")).audio));
        // Two settings can differ without changing the audio, so they are compared as well, as
        // text because JUCE compares object values by identity.
        EXPECT_EQ (juce::JSON::toString (parseJson (a.out)["tracks"][0]["settings"]),
                   juce::JSON::toString (parseJson (b.out)["tracks"][0]["settings"]));
    }
    // Against a 5 ms lookahead, 30 ms would be a share of 600 %, more than the whole.
    EXPECT_EQ (render ({ "--attack", "30ms", "in.wav", "out.wav" }).exitCode, 1);
}

TEST_F (RenderFixture, ABatchReportsEveryInputAndSumsUp)
{
    writeWav (file ("a.wav"), shortMix (6), 48000.0);
    // Placed between two good inputs, so that b.mp3 shows the batch going on after a failure.
    file ("broken.wav").replaceWithText ("not audio");
    writeCompressed (file ("b.mp3"), shortMix (7), 48000.0, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);

    const auto run = render ({ "--json", "a.wav", "broken.wav", "b.mp3", "out" });
    // One failed input is enough to make the whole batch return 1.
    EXPECT_EQ (run.exitCode, 1);
    const auto tracks = parseJson (run.out)["tracks"];
    // Stops the test on a wrong count, because indexing a JUCE array value past its end is not
    // allowed.
    ASSERT_EQ (tracks.size(), 3);
    EXPECT_EQ (tracks[0]["status"].toString(), "rendered");
    EXPECT_EQ (tracks[1]["status"].toString(), "failed");
    EXPECT_TRUE (tracks[1]["error"].toString().contains ("\"broken.wav\" is not a WAV")) << tracks[1]["error"].toString();
    // A lossy input becomes WAV in a folder, or the type -t names.
    EXPECT_EQ (tracks[2]["output"].toString(), file ("out/b.wav").getFullPathName());
    EXPECT_EQ (static_cast<int> (parseJson (run.out)["summary"]["failed"]), 1);
    // The totals also go to standard error, even when the JSON report carries them.
    EXPECT_NE (run.err.find ("nimbra-render: 2 rendered, 1 failed, 0 skipped"), std::string::npos) << run.err;

    // Without the broken file the batch returns 0, and lossless and lossy inputs alike take the
    // type named.
    ASSERT_EQ (render ({ "-t", "flac", "a.wav", "b.mp3", "flacs" }).exitCode, 0);
    EXPECT_EQ (read (file ("flacs/a.flac")).majorFormat, SF_FORMAT_FLAC);
    EXPECT_EQ (read (file ("flacs/b.flac")).majorFormat, SF_FORMAT_FLAC);
}

TEST_F (RenderFixture, ListPresetsShowsEveryFactoryPresetWithItsSettings)
{
    const auto run = render ({ "--list-presets" });
    ASSERT_EQ (run.exitCode, 0);
    // The trailing newline goes first; it could otherwise count as one more, empty line.
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trimEnd());
    ASSERT_EQ (lines.size(), kNumFactoryPresets);
    for (int i = 0; i < kNumFactoryPresets; ++i)
    {
        const auto& preset = kFactoryPresets[static_cast<size_t> (i)];
        // Line i must be preset i, since --preset takes the position in this list, counted from 1.
        EXPECT_TRUE (lines[i].startsWith (preset.name)) << lines[i];
        // One decimal, so a ceiling of -1 reads "-1.0", with the unit following the preset's true
        // peak switch.
        EXPECT_TRUE (lines[i].contains (juce::String (preset.ceiling, 1) + (preset.truePeak ? " dBTP" : " dBFS"))) << lines[i];
    }
}
