// The renderer as a delivery tool: file types through libsndfile, the lossy
// codec check, codec-safe ceilings, album loudness, delivery targets and
// parallel renders.
#include "CodecCheck.h"
#include "InputFile.h"
#include "LoudnessAnalyser.h"
#include "QuotedPath.h"
#include "RenderFixture.h"
#include "TestSignals.h"

namespace
{
    // Makes the conversion explicit for the comparisons below. A void var reads as 0.0, so a check
    // against 0 proves something only if the report has the field.
    double dbOf (const juce::var& value)
    {
        return static_cast<double> (value);
    }

    // Uses a fresh analyser for each call, so no earlier audio affects the figures. The tests use
    // it to check the renderer's report against the files it wrote.
    LoudnessFigures measure (const juce::AudioBuffer<float>& audio, double rate)
    {
        LoudnessAnalyser analyser (audio.getNumChannels(), rate);
        analyser.add (audio, audio.getNumSamples());
        return analyser.figures();
    }
}

// Renders one input to three file types at two bit depths and compares the samples exactly. These
// are separate runs, so any dither has to repeat from run to run for them to match.
TEST_F (RenderFixture, FlacAndAiffHoldTheSameSamplesAsTheWavRender)
{
    // The channels use different seeds, so a swap of left and right in one format would show.
    writeWav (file ("in.wav"), toBuffer ({ testsignals::musicLike (30000, 44100.0, 1), testsignals::musicLike (30000, 44100.0, 2) }), 44100.0);
    for (const char* bits : { "16", "24" })
    {
        SCOPED_TRACE (bits);
        for (const char* output : { "out.wav", "out.flac", "out.aiff" })
            ASSERT_EQ (render ({ "--gain", "10", "--format", bits, "in.wav", output }).exitCode, 0);
        const auto wav = read (file ("out.wav")), flac = read (file ("out.flac")), aiff = read (file ("out.aiff"));
        EXPECT_EQ (flac.majorFormat, SF_FORMAT_FLAC);
        EXPECT_EQ (flac.bits, juce::String (bits).getIntValue());
        EXPECT_EQ (flac.rate, 44100.0);
        // The length is unchanged: the limiter's delay neither adds samples at the start nor cuts
        // the end.
        EXPECT_EQ (wav.audio.getNumSamples(), 30000);
        EXPECT_TRUE (identical (wav.audio, flac.audio));
        EXPECT_TRUE (identical (wav.audio, aiff.audio));
    }
    // FLAC's default is 24-bit.
    ASSERT_EQ (render ({ "in.wav", "default.flac" }).exitCode, 0);
    EXPECT_EQ (read (file ("default.flac")).bits, 24);
}

// Renders a tone at twice full scale once as float and once as 16-bit, and uses the float file as
// the reference for the integer one.
TEST_F (RenderFixture, IntegerOutputClipsAtFullScaleInsteadOfWrapping)
{
    // Held at a 0 dB ceiling, crests sit a hair under full scale; dither of one
    // step pushes some over it, which must clip to the largest code and not
    // wrap round to the most negative one.
    const auto tone = signals::sine (48000, 1000.0, 48000.0, 1.0);
    writeWav (file ("in.wav"), toBuffer ({ tone, tone }), 48000.0);
    // True-peak limiting is off so that the samples themselves can come right up to the ceiling.
    ASSERT_EQ (render ({ "--gain", "6", "--ceiling", "0", "--true-peak", "off", "in.wav", "float.wav" }).exitCode, 0);
    ASSERT_EQ (render ({ "--gain", "6", "--ceiling", "0", "--true-peak", "off", "--format", "16", "in.wav", "pcm.wav" }).exitCode, 0);
    const auto asFloat = read (file ("float.wav")).audio, as16 = read (file ("pcm.wav")).audio;
    // Makes sure that the test tests something: unless a sample lies within one 16-bit step,
    // 1/32768, of full scale, dither could not push any over it.
    ASSERT_GT (asFloat.getMagnitude (0, asFloat.getNumSamples()), 1.0f - 1.0f / 32768.0f);
    float largestDifference = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < asFloat.getNumSamples(); ++s)
            largestDifference = std::max (largestDifference, std::abs (as16.getSample (c, s) - asFloat.getSample (c, s)));
    // Rounding and dither stay within two steps. A sample that wrapped from +1 to -1 would differ
    // by almost 2.0.
    EXPECT_LE (largestDifference, 2.0f / 32768.0f);
}

// The reference is the decoded file and not the audio that was encoded, because a lossy codec
// changes the samples. The renderer must give exactly what processInHost makes of that decoded
// audio.
TEST_F (RenderFixture, Mp3AndOpusInputsRenderAsTheirDecodedAudio)
{
    struct CompressedCase
    {
        const char* name;
        int format;
        double rate;
    };
    for (const auto& c : { CompressedCase { "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100.0 },
                           CompressedCase { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000.0 } })
    {
        SCOPED_TRACE (c.name);
        writeCompressed (file (c.name), toBuffer ({ testsignals::musicLike (40000, c.rate, 3), testsignals::musicLike (40000, c.rate, 4) }), c.rate, c.format);
        const auto decoded = read (file (c.name));
        // Lossy codecs may add or drop samples at the ends, so only a rough length out of 40000 is
        // required before the exact comparisons.
        ASSERT_GT (decoded.audio.getNumSamples(), 30000);

        const auto run = render ({ "--json", c.name, "out.wav" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto rendered = read (file ("out.wav"));
        EXPECT_EQ (rendered.rate, c.rate);
        EXPECT_TRUE (identical (rendered.audio, processInHost (decoded.audio, c.rate)));
        // The report gives the decoded length, which need not be the 40000 samples encoded.
        EXPECT_EQ (static_cast<int> (parseJson (run.out)["tracks"][0]["lengthInSamples"]), decoded.audio.getNumSamples());
    }
}

TEST_F (RenderFixture, DamagedCompressedInputsNeverCrashOrLeaveAPartialFile)
{
    const auto audio = toBuffer ({ testsignals::musicLike (96000, 48000.0, 5), testsignals::musicLike (96000, 48000.0, 6) });
    writeWav (file ("source.wav"), audio, 48000.0);
    ASSERT_EQ (render ({ "--format", "16", "source.wav", "good.flac" }).exitCode, 0);
    writeCompressed (file ("good.mp3"), audio, 48000.0, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);

    // Garbage over a stretch in the middle of each (or a few bytes: one FLAC
    // frame fails its checksum), and a FLAC cut short.
    const auto damage = [this] (const char* from, const char* to, bool cut, size_t garbled = 3000) {
        juce::MemoryBlock bytes;
        // A failed ASSERT in the lambda returns from the lambda only, and the test itself goes on.
        ASSERT_TRUE (file (from).loadFileAsData (bytes));
        auto* data = static_cast<unsigned char*> (bytes.getData());
        juce::Random noise (7);
        for (size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + garbled; ++i)
            data[i] = static_cast<unsigned char> (noise.nextInt (256));
        ASSERT_TRUE (file (to).replaceWithData (bytes.getData(), cut ? bytes.getSize() * 3 / 5 : bytes.getSize()));
    };
    damage ("good.flac", "corrupt.flac", false);
    damage ("good.flac", "cut.flac", true);
    damage ("good.flac", "frame.flac", false, 4);
    damage ("good.mp3", "damaged.mp3", false);

    for (const char* input : { "corrupt.flac", "cut.flac", "frame.flac", "damaged.mp3" })
    {
        SCOPED_TRACE (input);
        // Old content in place shows whether a failed render leaves the earlier file as it was.
        ASSERT_TRUE (file ("out.wav").replaceWithText ("previous good render"));
        const auto run = render ({ input, "out.wav" });
        // Exactly one line, be it a warning or an error; extra messages from a decoder would raise
        // the count.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Both outcomes are accepted here, since a decoder may find its way past the damage. The
        // FLAC files are held to failure after the loop.
        if (run.exitCode == 0)
        {
            // Rendered what could be decoded, and said so.
            EXPECT_NE (run.err.find ("warning"), std::string::npos) << run.err;
            EXPECT_GT (read (file ("out.wav")).audio.getNumSamples(), 0);
        }
        else
        {
            EXPECT_EQ (run.exitCode, 1);
            EXPECT_NE (run.err.find ("error"), std::string::npos) << run.err;
            EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous good render");
        }
        // The two counts agree only if no file is hidden, so a leftover hidden temporary file
        // makes them differ.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"),
                   folder.getNumberOfChildFiles (juce::File::findFiles, "*"));
    }
    // A damaged FLAC is refused rather than rendered with a gap.
    for (const char* input : { "corrupt.flac", "cut.flac", "frame.flac" })
        EXPECT_EQ (render ({ input, "out.wav" }).exitCode, 1) << input;
}

// The reader of files in memory (the fuzz target's way in) takes and refuses
// what the reader of files on disk does, and reads the same samples.
TEST_F (RenderFixture, FilesInMemoryReadAsTheyDoFromDisk)
{
    const auto audio = toBuffer ({ testsignals::musicLike (20000, 44100.0, 8), testsignals::musicLike (20000, 44100.0, 9) });
    // The three good files cover plain 24-bit PCM, lossless compression and lossy compression.
    writeWav (file ("in.wav"), audio, 44100.0, 24);
    writeCompressed (file ("in.flac"), audio, 44100.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeCompressed (file ("in.mp3"), audio, 44100.0, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file ("in.wav").loadFileAsData (bytes));
        // Half the file is gone while its header still states the full length.
        ASSERT_TRUE (file ("cut.wav").replaceWithData (bytes.getData(), bytes.getSize() / 2));
        ASSERT_TRUE (file ("text.wav").replaceWithText ("not audio"));
    }

    for (const char* name : { "in.wav", "in.flac", "in.mp3", "cut.wav", "text.wav" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file (name).loadFileAsData (bytes));
        const auto fromDisk = openInputFile (file (name));
        // The name passed in is the one the disk reader would quote, so that the messages compared
        // below can be equal word for word.
        const auto fromMemory = openInputData (bytes, quotedPath (file (name)));
        EXPECT_EQ (fromMemory.error, fromDisk.error);
        EXPECT_EQ (fromMemory.warning, fromDisk.warning);
        // Either both open or both refuse. After a refusal there are no samples to compare, and
        // the matching errors were the whole test.
        ASSERT_EQ (fromMemory.reader == nullptr, fromDisk.reader == nullptr);
        if (fromDisk.reader == nullptr)
            continue;

        const auto length = static_cast<int> (fromDisk.reader->lengthInSamples);
        ASSERT_EQ (fromMemory.reader->lengthInSamples, length);
        EXPECT_EQ (fromMemory.reader->sampleRate, 44100.0);
        juce::AudioBuffer<float> a (2, length), b (2, length);
        ASSERT_TRUE (fromDisk.reader->read (&a, 0, length, 0, true, true));
        ASSERT_TRUE (fromMemory.reader->read (&b, 0, length, 0, true, true));
        EXPECT_TRUE (identical (a, b));
        // Two silent buffers would also be identical, so this makes sure that real audio was read.
        EXPECT_GT (a.getMagnitude (0, length), 0.1f);
    }
    // A block without any bytes has to give an error.
    EXPECT_TRUE (openInputData ({}, "empty").error.isNotEmpty());
}

// Feeds a faded tone to CodecCheck in blocks and compares the decoded true peak with the tone's
// known level. The second half checks how codec lists are parsed.
TEST_F (RenderFixture, CodecCheckMeasuresTheDecodedTruePeak)
{
    // Steady tones read the same before and after any of the codecs, at the
    // codec's own rate where it needs another (Opus at 48 kHz, MP3 at 96 kHz input).
    struct ToneCase
    {
        const char* codec;
        double rate;
        // The rate the check is expected to work at: AAC keeps 44.1 kHz here, while the other two
        // need a conversion to 48 kHz.
        int codecRate;
    };
    for (const auto& c : { ToneCase { "aac", 44100.0, 44100 }, ToneCase { "mp3", 96000.0, 48000 }, ToneCase { "opus", 44100.0, 48000 } })
    {
        SCOPED_TRACE (c.codec);
        // One second at half of full scale. 997 Hz divides none of the rates evenly, so the
        // samples fall on many points of the wave.
        auto tone = signals::sine (static_cast<size_t> (c.rate), 997.0, c.rate, 0.5);
        // Faded in and out: a codec rings on an abrupt onset.
        const size_t fade = static_cast<size_t> (c.rate / 20);
        for (size_t i = 0; i < fade; ++i)
        {
            // Half a cosine wave that rises from 0 towards 1. The same gain is applied to the
            // mirrored position, so one loop shapes both ends.
            const auto gain = static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * static_cast<double> (i) / static_cast<double> (fade)));
            tone[i] *= gain;
            tone[tone.size() - 1 - i] *= gain;
        }
        const auto audio = toBuffer ({ tone, tone });
        juce::String error;
        auto check = CodecCheck::create (parseCodecList (c.codec).codecs.front(), 2, c.rate, error);
        ASSERT_NE (check, nullptr) << error;
        // Blocks of 1000 do not line up with codec frames such as MP3's 1152 samples, so the check
        // must carry samples over between calls. At 44.1 kHz the last block has only 100.
        for (int start = 0; start < audio.getNumSamples(); start += 1000)
        {
            const int n = std::min (1000, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, audio, ch, start, n);
            ASSERT_TRUE (check->add (block, n)) << check->error();
        }
        // The result comes from finish, which must follow the last block.
        const auto result = check->finish();
        ASSERT_TRUE (result.has_value()) << check->error();
        EXPECT_EQ (result->sampleRate, c.codecRate);
        // Half of full scale is -6.02 dB; the tolerance leaves room for the codec's own error.
        EXPECT_NEAR (result->truePeakDbtp, 20.0 * std::log10 (0.5), 0.3);
    }

    // Names ignore case and the space after the comma is accepted. Opus has no rate here, so 160
    // is its default.
    const auto parsed = parseCodecList ("AAC:128, opus");
    ASSERT_TRUE (parsed.error.isEmpty());
    ASSERT_EQ (parsed.codecs.size(), 2u);
    EXPECT_EQ (parsed.codecs[0].bitRateKbps, 128);
    EXPECT_EQ (parsed.codecs[1].bitRateKbps, 160);
    // An empty list, a codec named twice, a missing rate, a rate with a stray letter and a
    // lossless format are each refused.
    for (const char* bad : { "", "aac,aac", "aac:", "aac:12x", "flac" })
        EXPECT_TRUE (parseCodecList (bad).error.isNotEmpty()) << bad;
}

// First shows that a plain render of the demo goes over its ceiling once encoded, then that
// --codec-safe cures this by rendering at a lower ceiling. Without the first part the second could
// pass with nothing to correct.
TEST_F (RenderFixture, CodecSafeBringsEveryDecodedTruePeakToTheCeiling)
{
    ASSERT_EQ (render ({ "--write-demo", "demo.wav", "--seconds", "4" }).exitCode, 0);

    // A dense master at -0.1 dBTP goes over its ceiling through at least one codec.
    auto run = render ({ "--json", "--codec-check", "aac,mp3,opus", "demo.wav", "plain.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    auto report = parseJson (run.out)["tracks"][0];
    ASSERT_EQ (report["codecChecks"].size(), 3);
    // Starts above any real margin, so that the first codec replaces it. A negative margin means
    // that the decoded peak is over the ceiling.
    double worstMargin = HUGE_VAL;
    for (int i = 0; i < 3; ++i)
        worstMargin = std::min (worstMargin, dbOf (report["codecChecks"][i]["marginDb"]));
    EXPECT_LT (worstMargin, 0.0);
    EXPECT_NE (report["codecNote"].toString().indexOf ("encoders of their own"), -1);

    // The figures are those of the file written: decoded again here, they agree.
    {
        const auto written = read (file ("plain.wav")).audio;
        juce::String error;
        // The command named mp3 without a rate, so 320 has to equal the default for the two
        // figures to agree.
        auto check = CodecCheck::create ({ "mp3", 320 }, 2, 48000.0, error);
        ASSERT_NE (check, nullptr);
        ASSERT_TRUE (check->add (written, written.getNumSamples()));
        const auto decoded = check->finish();
        ASSERT_TRUE (decoded.has_value()) << check->error();
        // Checks are reported in the order asked for, aac, mp3, opus, so index 1 is mp3.
        EXPECT_NEAR (decoded->truePeakDbtp, dbOf (report["codecChecks"][1]["truePeakDbtp"]), 0.005);
    }

    struct SafeCase
    {
        juce::StringArray options;
        double ceiling;
        std::optional<double> targetLufs;
    };
    // The first case gives no ceiling and so expects the default of -0.1. The second adds a
    // loudness target, which has to hold although the ceiling moves.
    for (const auto& c : { SafeCase { {}, -0.1, std::nullopt }, SafeCase { { "--ceiling", "-1", "--target-lufs", "-12" }, -1.0, -12.0 } })
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        auto arguments = c.options;
        arguments.addArray (juce::StringArray { "--json", "--codec-safe", "demo.wav", "safe.wav" });
        run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        report = parseJson (run.out)["tracks"][0];
        const auto& safety = report["codecSafe"];
        EXPECT_TRUE (static_cast<bool> (safety["met"]));
        EXPECT_NEAR (dbOf (safety["requestedCeilingDb"]), c.ceiling, 1e-3);
        // Strictly lower, since the plain render showed that the demo does not fit at the
        // requested ceiling.
        EXPECT_LT (dbOf (safety["ceilingUsedDb"]), c.ceiling);
        EXPECT_NEAR (dbOf (report["ceilingDb"]), dbOf (safety["ceilingUsedDb"]), 1e-3);
        // The search for a ceiling repeats the render, and this bounds how often.
        EXPECT_LE (static_cast<int> (safety["renders"]), 10);
        // No --codec-check is given here, so --codec-safe has to bring in all three codecs itself.
        ASSERT_EQ (report["codecChecks"].size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_LE (dbOf (report["codecChecks"][i]["truePeakDbtp"]), c.ceiling + 0.005);
        if (c.targetLufs)
        {
            // Lowering the ceiling takes loudness away, so the gain has to be found again for the
            // ceiling finally used.
            EXPECT_NEAR (dbOf (report["after"]["integratedLufs"]), *c.targetLufs, 0.1);
        }
    }
}

// Builds two tracks a known 6 LU apart and renders them as an album, once with room to spare and
// once with the louder one limited. The target applies to the album as a whole, so neither track
// need meet it alone.
TEST_F (RenderFixture, AlbumKeepsTheTracksApartAndMeetsTheTarget)
{
    constexpr double rate = 48000.0;
    constexpr size_t length = 10 * 48000;
    // Two tracks 6 LU apart, peaking well under the ceiling.
    const auto loud = testsignals::withPeak (testsignals::musicLike (length, rate, 8), 0.25f);
    auto quiet = testsignals::musicLike (length, rate, 9);
    // The gain that puts the quiet track 6 LU under the loud one. With loud at -20 and quiet at
    // -18 LUFS it is -20 + 18 - 6 = -8 dB, which takes quiet to -26.
    const double quietBy = measure (toBuffer ({ loud, loud }), rate).integratedLufs - measure (toBuffer ({ quiet, quiet }), rate).integratedLufs - 6.0;
    for (auto& sample : quiet)
        sample *= static_cast<float> (std::pow (10.0, quietBy / 20.0));
    writeWav (file ("a.wav"), toBuffer ({ loud, loud }), rate);
    writeWav (file ("b.wav"), toBuffer ({ quiet, quiet }), rate);
    const double inputA = measure (toBuffer ({ loud, loud }), rate).integratedLufs;
    const double inputB = measure (toBuffer ({ quiet, quiet }), rate).integratedLufs;
    ASSERT_NEAR (inputA - inputB, 6.0, 0.05);

    struct AlbumCase
    {
        const char* name;
        double raiseDb; // the target above the inputs' album loudness
        bool louderLimited;
    };
    // The loud track peaks at 0.25, about -12 dBFS. Raised by 3 dB it stays near -9, well under
    // the -1 ceiling; raised by 14 dB it would reach about +2, so the limiter has to work.
    for (const auto& c : { AlbumCase { "limiter idle", 3.0, false }, AlbumCase { "louder track limited", 14.0, true } })
    {
        SCOPED_TRACE (c.name);
        LoudnessAnalyser a (2, rate), b (2, rate);
        a.add (toBuffer ({ loud, loud }), static_cast<int> (length));
        b.add (toBuffer ({ quiet, quiet }), static_cast<int> (length));
        // Combines the measurements of both tracks into one album figure, which is not the average
        // of their two loudness values.
        const double target = LoudnessAnalyser::combined ({ &a, &b }).integratedLufs + c.raiseDb;

        const auto run = render ({ "--json", "--album", "--ceiling", "-1", "--target-lufs", juce::String (target, 2), "a.wav", "b.wav", "album" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto report = parseJson (run.out);
        EXPECT_NEAR (dbOf (report["album"]["after"]["integratedLufs"]), target, 0.1);
        ASSERT_EQ (report["tracks"].size(), 2);
        const auto& trackA = report["tracks"][0];
        const auto& trackB = report["tracks"][1];
        // Compared exactly: the album has one gain for all its tracks, and that is what preserves
        // the balance between them.
        EXPECT_EQ (dbOf (trackA["inputGainDb"]), dbOf (trackB["inputGainDb"]));
        // The report's per-track figures are the files'.
        const double outA = measure (read (file ("album/a.wav")).audio, rate).integratedLufs;
        const double outB = measure (read (file ("album/b.wav")).audio, rate).integratedLufs;
        EXPECT_NEAR (dbOf (trackA["after"]["integratedLufs"]), outA, 0.01);
        EXPECT_NEAR (dbOf (trackB["after"]["integratedLufs"]), outB, 0.01);
        if (c.louderLimited)
        {
            EXPECT_GT (dbOf (trackA["maxGainReductionDb"]), 1.0);
            // Limiting takes loudness from the louder track only, so the tracks move closer than
            // the 6 LU they started with.
            EXPECT_LT (outA - outB, 6.0);
            EXPECT_LE (dbOf (trackA["after"]["truePeakDbtp"]), -1.0 + 0.1);
        }
        else
        {
            // Exactly zero, not merely small: with the limiter idle the render is a plain gain,
            // and the 6 LU survive.
            EXPECT_EQ (dbOf (trackA["maxGainReductionDb"]), 0.0);
            EXPECT_NEAR (outA - outB, 6.0, 0.1);
        }
    }
}

// Renders the demo for several named targets and checks the loudness and ceiling reached. A value
// given explicitly replaces only its own half of the target.
TEST_F (RenderFixture, DeliveryTargetsSetLoudnessAndCeilingUnlessGiven)
{
    ASSERT_EQ (render ({ "--write-demo", "demo.wav", "--seconds", "4" }).exitCode, 0);
    struct TargetCase
    {
        juce::StringArray options;
        double lufs;
        double ceiling;
    };
    // The explicit option wins on either side of --target: the ceiling of -3 comes before it and
    // the loudness of -18 after it. "Apple-Music" shows that names ignore case.
    const std::vector<TargetCase> cases {
        { { "--target", "spotify" }, -14.0, -1.0 },
        { { "--target", "atsc-a85" }, -24.0, -2.0 },
        { { "--ceiling", "-3", "--target", "Apple-Music" }, -16.0, -3.0 },
        { { "--target", "podcast", "--target-lufs", "-18" }, -18.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        auto arguments = c.options;
        arguments.addArray (juce::StringArray { "--json", "demo.wav", "out.wav" });
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto report = parseJson (run.out)["tracks"][0];
        EXPECT_NEAR (dbOf (report["after"]["integratedLufs"]), c.lufs, 0.1);
        EXPECT_NEAR (dbOf (report["ceilingDb"]), c.ceiling, 1e-3);
        EXPECT_LE (dbOf (report["after"]["truePeakDbtp"]), c.ceiling + 0.1);
    }
    const auto help = render ({ "--help" }).out;
    // The texts include the padding between columns, so a longer target name that widens the table
    // changes these lines too.
    for (const char* line : { "spotify     -14 LUFS, -1 dBTP", "atsc-a85    -24 LUFS, -2 dBTP", "apple-music -16 LUFS" })
        EXPECT_NE (help.find (line), std::string::npos) << line;
}

// Runs the same batch with one job and with two, as single tracks and as an album, and requires
// equal reports and equal bytes.
TEST_F (RenderFixture, ParallelRendersEqualSerialOnes)
{
    for (unsigned seed = 1; seed <= 3; ++seed)
        writeWav (file ("in" + juce::String (seed) + ".wav"),
                  toBuffer ({ testsignals::musicLike (60000, 48000.0, seed), testsignals::musicLike (60000, 48000.0, seed + 10) }), 48000.0);

    for (const char* album : { "", "--album" })
    {
        SCOPED_TRACE (album);
        std::vector<std::string> reports;
        for (const char* jobs : { "1", "2" })
        {
            // A loudness target, 16-bit output and a codec check together bring in the steps where
            // state shared between jobs could change a result.
            juce::StringArray arguments { "--json", "--gain", "9", "--format", "16", "--codec-check", "mp3", "--target-lufs", "-11", "--jobs", jobs };
            if (juce::String (album).isNotEmpty())
                arguments.add (album);
            arguments.addArray (juce::StringArray { "in1.wav", "in2.wav", "in3.wav", juce::String ("jobs") + jobs });
            const auto run = render (arguments);
            ASSERT_EQ (run.exitCode, 0) << run.err;
            // The output folders are named after the job count, so that part is made alike before
            // the texts are compared. Equal texts also mean that tracks are listed in a fixed
            // order, whichever finishes first.
            reports.push_back (juce::String (run.out).replace ("jobs" + juce::String (jobs), "jobsN").toStdString());
        }
        EXPECT_EQ (reports[0], reports[1]);
        for (const char* name : { "in1.wav", "in2.wav", "in3.wav" })
        {
            // Whole files are compared, headers included, so nothing that varies from run to run
            // may be written into them.
            juce::MemoryBlock serial, parallel;
            ASSERT_TRUE (file ("jobs1").getChildFile (name).loadFileAsData (serial));
            ASSERT_TRUE (file ("jobs2").getChildFile (name).loadFileAsData (parallel));
            EXPECT_TRUE (serial == parallel) << name;
        }
    }
}

TEST_F (RenderFixture, InterruptingABatchLeavesNoPartialFile)
{
    // A minute of stereo per file, with three codec checks, gives the signal time to arrive while
    // the work is still going on.
    const auto audio = toBuffer ({ testsignals::musicLike (48000 * 60, 48000.0, 1), testsignals::musicLike (48000 * 60, 48000.0, 2) });
    writeWav (file ("a.wav"), audio, 48000.0);
    writeWav (file ("b.wav"), audio, 48000.0);

    // Ctrl-C or a termination request reaches the renderer once its output
    // files are part-way written; it exits as shells report the signal.
    for (const auto& [signal, status] : { std::pair { "INT", "130" }, std::pair { "TERM", "143" } })
    {
        SCOPED_TRACE (signal);
        file ("out").deleteRecursively();
        ASSERT_TRUE (file ("out").createDirectory());
        // Starts the renderer in the background and looks for a temporary file up to 400 times,
        // 0.02 s apart, about 8 s in all, before sending the signal. A shell without job control
        // starts background commands with INT ignored, so the INT case also needs the renderer to
        // install a handler of its own.
        juce::String command = "cd " + quote (folder.getFullPathName()) + " && rm -f seen.txt && (" + quote (NIMBRA_RENDER_EXECUTABLE)
                               + " --jobs 2 --codec-check aac,mp3,opus a.wav b.wav out 2> err.txt & pid=$!;"
                                 " for i in $(seq 400); do if ls -A out | grep -q temp; then echo seen > seen.txt; break; fi; sleep 0.02; done;"
                                 " kill -" + signal + " $pid; wait $pid; echo $? > code.txt)";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);
        // Proves that the signal came after a temporary file existed; otherwise an empty folder at
        // the end would show nothing.
        EXPECT_TRUE (file ("seen.txt").existsAsFile());
        EXPECT_EQ (file ("code.txt").loadFileAsString().trim(), status);
        EXPECT_TRUE (file ("err.txt").loadFileAsString().contains ("interrupted")) << file ("err.txt").loadFileAsString();
        // Hidden files count here as well, since ignoreHiddenFiles is not given.
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    }
}

TEST_F (RenderFixture, ABatchShowsOneProgressBar)
{
    for (const char* name : { "a.wav", "b.wav", "c.wav" })
        writeWav (file (name), toBuffer ({ testsignals::musicLike (48000, 48000.0, 1), testsignals::musicLike (48000, 48000.0, 2) }), 48000.0);

    // On a terminal (here a pseudo-terminal) the bar counts the batch, not each file.
    const juce::String command = "cd " + quote (folder.getFullPathName()) + " && script -qec " + quote (quote (NIMBRA_RENDER_EXECUTABLE)
                                 + " --jobs 2 a.wav b.wav c.wav out > /dev/null") + " /dev/null > terminal.txt";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);
    const auto terminal = file ("terminal.txt").loadFileAsString();
    EXPECT_TRUE (terminal.contains ("3 files, 0 done [")) << terminal;
    // The label of a single file's pass must not appear, or the bars of two jobs would overwrite
    // each other on one line.
    EXPECT_FALSE (terminal.contains ("(render)")) << terminal;
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 3);
}
