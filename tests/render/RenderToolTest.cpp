/*
 * Tests the command-line renderer from the outside: the tests write audio into the fixture's
 * folder, run the tool with a list of arguments, then read back the exit code, the text it printed
 * and the files it left. Where the exact sound matters, the same input also goes through a
 * ProcessorHarness, and the two results must be identical. Other tests cover alignment, output
 * formats, refused input, failed writes and loudness. Tool arguments are file names relative to
 * the fixture's folder, so a name given to file() and the same name on a command line mean one
 * file.
 */
#include "DemoSignal.h"
#include "LoudnessAnalyser.h"
#include "RenderCommandLine.h"
#include "RenderFixture.h"
#include "state/FactoryPresets.h"
#include "state/PresetFile.h"
#include "state/PresetManager.h"


namespace
{
    // Channel c is seeded with seed + c, so stereo noise from seed 11 uses 11 and 12 and the
    // channels do not share a seed. Callers keep the buffer, because it serves both as the file's
    // content and as the harness's input.
    juce::AudioBuffer<float> hotNoise (int channels, int length, unsigned seed)
    {
        std::vector<std::vector<float>> v;
        for (int c = 0; c < channels; ++c)
            v.push_back (signals::whiteNoise (static_cast<size_t> (length), 3.0f, seed + static_cast<unsigned> (c)));
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, v[static_cast<size_t> (c)].data(), length);
        return buffer;
    }
}

// One setup stated twice: options for the tool, configure for the harness. Both must describe the
// same settings, or the comparison fails although the renderer is right.
struct RenderCase
{
    const char* name;
    int channels;
    double rate;
    int length;
    juce::StringArray options;
    std::function<void (ProcessorHarness&)> configure;
    // Goes to the harness only. A case that passes --block-size has to repeat its number here, as
    // the one with 1000 does.
    int blockSize = 512;
};

TEST_F (RenderFixture, RendersEqualThePlugInInHostBlocks)
{
    // The lengths are picked against the block size: 48007 samples are 93 blocks of 512 and a last
    // one of 391, and 300 samples do not fill even one block. Partial last blocks are therefore
    // part of the comparison, while 20000 samples in blocks of 1000 come out even.
    const std::vector<RenderCase> cases {
        { "defaults, stereo", 2, 48000.0, 48000 + 7, {}, [] (ProcessorHarness&) {} },
        { "defaults, mono, shorter than the latency", 1, 44100.0, 300, {}, [] (ProcessorHarness&) {} },
        { "options", 2, 96000.0, 30011,
          { "--ceiling", "-1dBTP", "--lookahead", "2", "--attack", "1", "--release", "1%", "--mode", "Punch", "--true-peak", "off", "--air", "off", "--gain", "3" },
          [] (ProcessorHarness& h) {
              // The harness takes plain values in the parameter's own unit, so "-1dBTP" on the
              // command line is -1 here and "1%" is 1. That also checks that the tool accepts a
              // unit after the number.
              h.set (Parameters::ceilingID, -1.0f);
              h.set (Parameters::lookaheadID, 2.0f);
              h.set (Parameters::attackID, 1.0f);
              h.set (Parameters::releaseID, 1.0f);
              // Modes are set by index here and by name on the command line: Punch is 3 and, in
              // the last case, Loud is 4. Reordering the modes breaks these cases.
              h.set (Parameters::modeID, 3.0f);
              h.set (Parameters::truePeakID, 0.0f);
              h.set (Parameters::airID, 0.0f);
              h.set (Parameters::gainID, 3.0f);
          } },
        { "factory preset by number, then an option", 2, 48000.0, 20000, { "--preset", "141", "--truePeak", "on" },
          [] (ProcessorHarness& h) {
              // Presets count from 1 on the command line and from 0 in the table, so "141" is
              // entry 140.
              const auto& p = kFactoryPresets[140];
              h.set (Parameters::gainID, p.gain);
              h.set (Parameters::ceilingID, p.ceiling);
              h.set (Parameters::lookaheadID, p.lookahead);
              h.set (Parameters::attackID, p.attack);
              h.set (Parameters::releaseID, p.release);
              h.set (Parameters::modeID, static_cast<float> (p.mode));
              // Not taken from the preset: the option that follows --preset overrides the preset's
              // value, so this must be on whatever the preset holds. It is spelled --truePeak here
              // and --true-peak in the case above, which covers both forms.
              h.set (Parameters::truePeakID, 1.0f);
              h.set (Parameters::airID, p.air ? 1.0f : 0.0f);
          } },
        // The render runs in blocks of the size asked for, as the host would.
        { "another block size", 2, 48000.0, 20000, { "--block-size", "1000", "--mode", "Loud" },
          [] (ProcessorHarness& h) { h.set (Parameters::modeID, 4.0f); }, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = hotNoise (c.channels, c.length, 11);
        writeWav (file ("in.wav"), input, c.rate);
        auto arguments = c.options;
        arguments.addArray (juce::StringArray { "--json", "in.wav", "out.wav" });
        const auto run = render (arguments);
        // An ASSERT leaves the whole test, not just this round of the loop, so the cases after a
        // failed render do not run.
        ASSERT_EQ (run.exitCode, 0) << run.err;

        // Rendered once, at the ceiling asked for: the file is the host's.
        const auto report = parseJson (run.out)["tracks"][0];
        EXPECT_EQ (static_cast<int> (report["renders"]["limited"]), 1);
        EXPECT_EQ (static_cast<int> (report["renders"]["madeAgain"]), 0);
        const auto rendered = read (file ("out.wav"));
        // Only a floating-point file can carry the samples unrounded, which the exact comparison
        // below depends on.
        EXPECT_TRUE (rendered.floatingPoint);
        EXPECT_EQ (rendered.rate, c.rate);
        EXPECT_TRUE (identical (rendered.audio, processInHost (input, c.rate, c.configure, c.blockSize)));
    }
}

TEST_F (RenderFixture, OutputLinesUpWithTheInput)
{
    // An impulse below the ceiling comes out at its own position (as the centre
    // of the Air filter's symmetric response when Air is on), whatever the latency.
    constexpr int length = 6000, position = 1234;
    juce::AudioBuffer<float> impulse (1, length);
    impulse.clear();
    // About -6 dB, well under the default ceiling, so the limiter has no reason to change the
    // peak.
    impulse.setSample (0, position, 0.5f);
    writeWav (file ("impulse.wav"), impulse, 48000.0);

    for (const char* air : { "on", "off" })
        for (const char* truePeak : { "on", "off" })
            for (const char* lookahead : { "2", "20" })
            {
                SCOPED_TRACE (juce::String ("air ") + air + ", true peak " + truePeak + ", lookahead " + lookahead);
                const auto run = render ({ "--air", air, "--true-peak", truePeak, "--lookahead", lookahead, "impulse.wav", "out.wav" });
                ASSERT_EQ (run.exitCode, 0) << run.err;
                const auto out = read (file ("out.wav")).audio;
                // Has to stop the test on a mismatch, as the search below reads length samples
                // through a raw pointer.
                ASSERT_EQ (out.getNumSamples(), length);
                const float* samples = out.getReadPointer (0);
                // Compares magnitudes, so a peak that came out negative would be found too.
                const auto loudest = std::max_element (samples, samples + length, [] (float a, float b) { return std::abs (a) < std::abs (b); });
                // Lookahead alone is 96 samples at 2 ms and 960 at 20 ms, so a delay left in the
                // file would move the peak away from 1234.
                EXPECT_EQ (loudest - samples, position);
            }
}

TEST_F (RenderFixture, PresetFileAndPresetNameGiveTheSameRenderAsTheirValues)
{
    const auto input = hotNoise (2, 24000, 5);
    writeWav (file ("in.wav"), input, 48000.0);
    // The same zero-based index is given to loadFactoryPreset below; the two have to stay equal.
    const auto& preset = kFactoryPresets[17];

    // A preset file saved from an instance holding the factory preset.
    {
        ProcessorHarness saved;
        PresetManager (*saved.processor).loadFactoryPreset (17);
        ASSERT_TRUE (PresetFile::save (saved.processor->apvts, file ("mine.nmb")));
    }

    ASSERT_EQ (render ({ "--preset", preset.name, "in.wav", "by-name.wav" }).exitCode, 0);
    // Drops the number in front of the name, up to and including the first ". ". JUCE returns an
    // empty string if that separator is absent, so the preset's name must contain it.
    ASSERT_EQ (render ({ "--preset", juce::String (preset.name).fromFirstOccurrenceOf (". ", false, false), "in.wav", "by-short-name.wav" }).exitCode, 0);
    ASSERT_EQ (render ({ "--preset-file", "mine.nmb", "in.wav", "by-file.wav" }).exitCode, 0);
    const auto byName = read (file ("by-name.wav")).audio;
    EXPECT_TRUE (identical (byName, read (file ("by-short-name.wav")).audio));
    EXPECT_TRUE (identical (byName, read (file ("by-file.wav")).audio));
    EXPECT_TRUE (identical (byName, processInHost (input, 48000.0, [] (ProcessorHarness& h) {
        PresetManager (*h.processor).loadFactoryPreset (17);
    })));
    // Guards against an empty success: if every render merely copied its input, all the
    // comparisons above would still pass.
    EXPECT_FALSE (identical (byName, read (file ("in.wav")).audio));
}

TEST_F (RenderFixture, OutputFormatsAndFolders)
{
    const auto input = hotNoise (2, 9000, 3);
    writeWav (file ("a.wav"), input, 44100.0, 24);
    writeWav (file ("b.wav"), input, 44100.0, 16);

    ASSERT_EQ (render ({ "--format", "16", "a.wav", "a16.wav" }).exitCode, 0);
    ASSERT_EQ (render ({ "--format", "24", "a.wav", "a24.aiff" }).exitCode, 0);
    ASSERT_EQ (render ({ "a.wav", "afloat.wav" }).exitCode, 0);
    const auto asFloat = read (file ("afloat.wav"));
    const auto as16 = read (file ("a16.wav"));
    const auto as24 = read (file ("a24.aiff"));
    EXPECT_EQ (as16.bits, 16);
    EXPECT_EQ (as24.bits, 24);
    EXPECT_FALSE (as24.floatingPoint);
    for (const auto* pcm : { &as16, &as24 })
    {
        ASSERT_EQ (pcm->audio.getNumSamples(), 9000);
        // Quantised (and for 16 bits, dithered by up to one step either side).
        juce::AudioBuffer<float> difference (pcm->audio);
        // Subtracts the float render from the PCM one, leaving only what the conversion to fewer
        // bits added.
        for (int c = 0; c < 2; ++c)
            difference.addFrom (c, 0, asFloat.audio, c, 0, 9000, -1.0f);
        // For 16 bits, up to one step of dither and half a step of rounding make 1.5 steps, within
        // the 2 allowed. The 24-bit file has no dither and gets one step.
        EXPECT_LE (difference.getMagnitude (0, 9000), pcm->bits == 16 ? 2.0f / 32768.0f : 1.0f / 8388607.0f);
        // Some difference must exist, or the file was not really reduced to PCM.
        EXPECT_GT (difference.getMagnitude (0, 9000), 0.0f);
    }

    // Several inputs go to a folder under their own names, each rendered alone.
    const auto run = render ({ "--json", "a.wav", "b.wav", "rendered" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto reports = parseJson (run.out)["tracks"];
    ASSERT_EQ (reports.size(), 2);
    // Reports follow the order of the inputs, so index 1 belongs to b.wav.
    EXPECT_EQ (reports[1]["output"].toString(), file ("rendered/b.wav").getFullPathName());
    EXPECT_TRUE (identical (read (file ("rendered/a.wav")).audio, asFloat.audio));
    EXPECT_EQ (read (file ("rendered/b.wav")).audio.getNumSamples(), 9000);
}

TEST_F (RenderFixture, BadInputGivesOneLineAndLeavesNoOutput)
{
    // Long enough to have an integrated loudness.
    const auto input = hotNoise (2, 48000, 9);
    writeWav (file ("good.wav"), input, 48000.0);
    writeWav (file ("three.wav"), juce::AudioBuffer<float> (3, 100), 48000.0);
    writeWav (file ("slow.wav"), juce::AudioBuffer<float> (2, 100), 4000.0);
    file ("text.wav").replaceWithText ("not audio at all");
    file ("fake.nmb").replaceWithText ("<NotAPreset/>");
    // A plain file under this name means that blocker/out.wav has no folder to be written into.
    file ("blocker").replaceWithText ("a file where a folder should be");
    ASSERT_TRUE (file ("sub").createDirectory());
    writeWav (file ("sub/good.wav"), input, 48000.0);
    // link.wav points at good.wav, so rendering from the link to good.wav has to be recognised as
    // overwriting the input, although the names differ.
    ASSERT_TRUE (file ("good.wav").createSymbolicLink (file ("link.wav"), true));
    // A header that promises a second of audio in a file cut after a tenth of it.
    {
        juce::MemoryBlock whole;
        file ("good.wav").loadFileAsData (whole);
        file ("cut.wav").replaceWithData (whole.getData(), whole.getSize() / 10);
    }
    // A good earlier render that a failed one must leave alone.
    const juce::String previous = "previous good render";

    // In the table, exit code 2 goes with arguments that are refused and 1 with files or goals
    // that turn out unusable. A preset file that is missing gives 2, one with the wrong content
    // gives 1.
    struct BadCase
    {
        juce::StringArray arguments;
        const char* expectedWords;
        int exitCode;
    };
    const std::vector<BadCase> cases {
        { { "missing.wav", "out.wav" }, "does not exist", 1 },
        { { "text.wav", "out.wav" }, "not a WAV, AIFF, FLAC, Ogg or MP3", 1 },
        { { "three.wav", "out.wav" }, "3 channels", 1 },
        { { "slow.wav", "out.wav" }, "sample rate of 4000", 1 },
        { { "good.wav", "blocker/out.wav" }, "does not exist", 1 },
        { { "--format", "float", "good.wav", "out.flac" }, "FLAC cannot hold 32-bit float", 2 },
        { { "good.wav", "out.mp3" }, "must be a .wav, .aiff or .flac", 2 },
        { { "--codec-check", "aac,vorbis", "good.wav", "out.wav" }, "--codec-check: \"vorbis\" is not aac, mp3 or opus", 2 },
        { { "--codec-check", "mp3:500", "good.wav", "out.wav" }, "bit rate of mp3", 2 },
        { { "--target", "radio", "good.wav", "out.wav" }, "--target: \"radio\" is not one of spotify", 2 },
        { { "--jobs", "0", "good.wav", "out.wav" }, "--jobs", 2 },
        { { "--album", "good.wav", "out.wav" }, "--album needs at least two inputs", 2 },
        { { "--format", "float", "good.wav", "out.aiff" }, "cannot hold 32-bit float", 2 },
        { { "good.wav", "good.wav" }, "would overwrite an input", 2 },
        { { "--ceiling", "3", "good.wav", "out.wav" }, "--ceiling: 3 is outside -24 to 0 dBTP", 2 },
        { { "--lookahead", "fast", "good.wav", "out.wav" }, "--lookahead: \"fast\" is not a number of ms", 2 },
        { { "--mode", "Loudest", "good.wav", "out.wav" }, "--mode: \"Loudest\" is not one of", 2 },
        { { "--true-peak", "maybe", "good.wav", "out.wav" }, "not on or off", 2 },
        { { "--block-size", "0", "good.wav", "out.wav" }, "--block-size", 2 },
        { { "--format", "12", "good.wav", "out.wav" }, "--format", 2 },
        { { "--preset", "No Such Preset", "good.wav", "out.wav" }, "--preset", 2 },
        { { "--preset-file", "text.wav", "good.wav", "out.wav" }, "is not a .nmb file", 2 },
        { { "--preset-file", "none.nmb", "good.wav", "out.wav" }, "none.nmb\" does not exist", 2 },
        { { "--preset-file", "fake.nmb", "good.wav", "out.wav" }, "not a Nimbra preset file", 1 },
        { { "link.wav", "good.wav" }, "would overwrite an input", 2 },
        { { "good.wav", "sub/good.wav", "rendered" }, "would both be written to", 2 },
        { { "good.wav", "sub/good.wav", "out.wav" }, "several inputs need an output folder", 2 },
        { { "cut.wav", "out.wav" }, "is truncated", 1 },
        { { "--json=false", "good.wav", "out.wav" }, "--json takes no value", 2 },
        { { "--gain", "0x10", "good.wav", "out.wav" }, "--gain: \"0x10\" is not a number of dB", 2 },
        { { "--target-lufs", "-14", "--gain", "0", "three.wav", "out.wav" }, "3 channels", 1 },
        { { "--target-lufs", "-1", "--ceiling", "-24", "good.wav", "out.wav" }, "cannot be reached", 1 },
        { { "--wobble", "1", "good.wav", "out.wav" }, "unknown option --wobble", 2 },
        { { "good.wav" }, "no output file", 2 },
        { { "--ceiling" }, "needs a value", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ").toStdString());
        // Written afresh for each case, so damage done by one case cannot show up as a failure of
        // the next.
        ASSERT_TRUE (file ("out.wav").replaceWithText (previous));
        const auto run = render (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_NE (run.err.find (c.expectedWords), std::string::npos) << run.err;
        // Counts line ends: the message must be a single line and must finish with one.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE (run.out.empty()) << run.out;
        EXPECT_EQ (file ("out.wav").loadFileAsString(), previous);
        EXPECT_FALSE (file ("out.flac").exists());
        EXPECT_FALSE (file ("out.mp3").exists());
        EXPECT_FALSE (file ("out.aiff").exists());
        // No temporary file is left behind either.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"),
                   folder.getNumberOfChildFiles (juce::File::findFiles, "*"));
    }
    // Some cases name these inputs as their output, so both must still be whole after the loop.
    EXPECT_EQ (read (file ("good.wav")).audio.getNumSamples(), 48000);
    EXPECT_EQ (read (file ("sub/good.wav")).audio.getNumSamples(), 48000);
}

// Bytes that are not UTF-8 cannot become a path: JUCE's path handling looped
// forever on such an argument with repeated slashes.
TEST (RenderArguments, ArgumentsThatAreNotUtf8AreRefused)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The arguments stay std::string so that invalid bytes reach the parser unchanged. An empty
    // error means the arguments are accepted, and argument numbers in messages count from 1.
    struct Case { std::vector<std::string> arguments; const char* error; };
    const Case cases[] = {
        { { "\xdf" "in.wa////////////////", "out.wav" }, "argument 1 is not UTF-8 text" },
        { { "--ceiling", "-1", "in.wav", "out\xff.wav" }, "argument 4 is not UTF-8 text" },
        { { "gr\xc3\xbc\xc3\x9f" "e.wav", "out.wav" }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseRenderArguments (c.arguments, folder).error, c.error);
    // Checks that accepted bytes are decoded as UTF-8. The literal is split before the "e" because
    // a hex escape would otherwise take that letter in as another digit.
    EXPECT_EQ (parseRenderArguments (cases[2].arguments, folder).command.inputs[0].getFileName(), juce::String::fromUTF8 ("gr\xc3\xbc\xc3\x9f" "e.wav"));
}

TEST_F (RenderFixture, AWriteThatFailsLeavesTheOldFile)
{
    // The float render needs 96000 x 2 x 4 = 768000 bytes of samples. A limit of 200 blocks is
    // 102400 or 204800 bytes, depending on whether the shell counts 512 or 1024 to a block, so the
    // write fails under either.
    writeWav (file ("long.wav"), hotNoise (2, 96000, 2), 48000.0);
    ASSERT_TRUE (file ("out.wav").replaceWithText ("previous good render"));

    // The file-size limit stops the write part-way (the signal it raises is ignored).
    const auto run = render ({ "long.wav", "out.wav" }, "trap '' XFSZ; ulimit -f 200;");
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.err.find ("could not be written completely"), std::string::npos) << run.err;
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous good render");
    // Hidden files are counted as well, so the two are long.wav and out.wav and no temporary file
    // remains.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}

TEST_F (RenderFixture, DemoStaysUnderTheCeilingAndMeetsALoudnessTarget)
{
    ASSERT_EQ (render ({ "--write-demo", "demo.wav" }).exitCode, 0);
    const auto demo = read (file ("demo.wav"));
    // The demo must exceed full scale, or staying under the ceiling would prove nothing.
    EXPECT_GT (demo.audio.getMagnitude (0, demo.audio.getNumSamples()), 1.0f);

    // The README's demo at the defaults: its report, in steps of 0.1 dB, reads the ceiling.
    auto run = render ({ "demo.wav", "defaults.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.out.find ("-0.1 dBTP"), std::string::npos) << run.out;
    // Once, at the ceiling asked for.
    run = render ({ "--json", "demo.wav", "defaults.wav" });
    auto report = parseJson (run.out)["tracks"][0];
    EXPECT_LE (static_cast<double> (report["after"]["truePeakDbtp"]), -0.1);
    EXPECT_EQ (static_cast<int> (report["renders"]["limited"]), 1);
    EXPECT_EQ (static_cast<int> (report["renders"]["madeAgain"]), 0);

    run = render ({ "--json", "--ceiling", "-1", "demo.wav", "limited.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    report = parseJson (run.out)["tracks"][0];
    EXPECT_GT (static_cast<double> (report["before"]["truePeakDbtp"]), 1.0);
    EXPECT_LE (static_cast<double> (report["after"]["truePeakDbtp"]), -1.0);
    EXPECT_EQ (static_cast<double> (report["settings"]["ceilingDb"]), -1.0);
    EXPECT_GT (static_cast<double> (report["maxGainReductionDb"]), 1.0);
    // About 12.9 ms at 48 kHz with the default lookahead. A change to anything that adds delay has
    // to update this number.
    EXPECT_EQ (static_cast<int> (report["latencySamples"]), 621);
    // The latency is neither added to the file nor cut from its end.
    EXPECT_EQ (read (file ("limited.wav")).audio.getNumSamples(), demo.audio.getNumSamples());

    run = render ({ "--json", "--format", "16", "--target-lufs", "-14", "--ceiling", "-1", "demo.wav", "target.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    report = parseJson (run.out)["tracks"][0];
    EXPECT_NEAR (static_cast<double> (report["after"]["integratedLufs"]), -14.0, 0.1);
    EXPECT_LE (static_cast<double> (report["after"]["truePeakDbtp"]), -1.0);
    EXPECT_EQ (static_cast<int> (report["renders"]["limited"]), 1);

    // The report's loudness is the file's: measured again from what was written
    // (16-bit and dithered).
    const auto written = read (file ("target.wav"));
    // Channel count and rate are fixed here, so the demo has to remain stereo at 48 kHz.
    LoudnessAnalyser analyser (2, 48000.0);
    analyser.add (written.audio, written.audio.getNumSamples());
    // Ten times tighter than the tolerance on the target: the render may miss -14 slightly, but
    // the report must match the file.
    EXPECT_NEAR (analyser.figures().integratedLufs, static_cast<double> (report["after"]["integratedLufs"]), 0.01);
}
