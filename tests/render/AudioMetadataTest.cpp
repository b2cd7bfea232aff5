// Metadata carried from an input file into a rendered one of any type, through
// libsndfile and libFLAC as the renderer writes it.
#include "AudioMetadata.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
    using Comments = std::vector<std::pair<std::string, std::string>>;
    using SoundFile = std::unique_ptr<SNDFILE, decltype (&sf_close)>;

    // Besides the sample rate, this is the length of the fixture audio in frames: one second of
    // stereo is 44100 frames, or 88200 samples.
    constexpr int kRate = 44100;
    constexpr int kChannels = 2;

    // Samples are interleaved. The integer division i / kChannels gives both channels of a frame
    // the same time, so samples 0 and 1 are both frame 0, and samples 2 and 3 are frame 1.
    std::vector<short> oneSecondOfTone()
    {
        std::vector<short> samples (kRate * kChannels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short> (std::lround (3000.0 * std::sin (2.0 * M_PI * 440.0 * static_cast<double> (i / kChannels) / kRate)));
        return samples;
    }

    // The returned handle closes the file when it goes out of scope, and closing completes the
    // header. A file must therefore be closed before it is read back, which is why callers use
    // inner blocks or a temporary.
    SoundFile openForWriting (const fs::path& path, int majorFormat)
    {
        SF_INFO info {};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = majorFormat | SF_FORMAT_PCM_16;
        return { sf_open (path.c_str(), SFM_WRITE, &info), sf_close };
    }

    // The count is in frames, not samples. A failed ASSERT leaves only this helper; the calling
    // test carries on with the failure recorded.
    void writeTone (SNDFILE* file)
    {
        const auto samples = oneSecondOfTone();
        ASSERT_EQ (sf_writef_short (file, samples.data(), kRate), kRate);
    }

    // Reads the whole file as interleaved ints, which hold 16-bit samples exactly, so comparing
    // two results compares the audio bit for bit. A file that cannot be opened or read in full
    // gives an empty vector.
    std::vector<int> samplesOf (const fs::path& path)
    {
        SF_INFO info {};
        const SoundFile file (sf_open (path.c_str(), SFM_READ, &info), sf_close);
        std::vector<int> samples (static_cast<size_t> (info.frames * info.channels));
        if (file == nullptr || sf_readf_int (file.get(), samples.data(), info.frames) != info.frames)
            return {};
        return samples;
    }

    // As taggers write them: lower-case names, which Vorbis comments allow.
    void writeTaggedFlac (const fs::path& path, const Comments& comments)
    {
        auto* tags = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const auto& [name, value] : comments)
        {
            // The fixtures list names in upper case and the tests expect upper case back, so
            // "title" in this file has to arrive as "TITLE" in the copy.
            std::string lowerName = name;
            std::transform (lowerName.begin(), lowerName.end(), lowerName.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            ASSERT_TRUE (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, lowerName.c_str(), value.c_str()));
            // With copying off, the tags object takes over the entry's memory, so the entry is not
            // freed here.
            ASSERT_TRUE (FLAC__metadata_object_vorbiscomment_append_comment (tags, entry, false));
        }
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, kChannels);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, kRate);
        // The encoder refers to the tags object rather than copying it, and writes it out during
        // init. The call must come before init, and tags must outlive finish.
        FLAC__stream_encoder_set_metadata (encoder, &tags, 1);
        ASSERT_EQ (FLAC__stream_encoder_init_file (encoder, path.c_str(), nullptr, nullptr), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
        const auto tone = oneSecondOfTone();
        // libFLAC takes each sample as a 32-bit integer, whatever the bit depth set above.
        const std::vector<FLAC__int32> samples (tone.begin(), tone.end());
        EXPECT_TRUE (FLAC__stream_encoder_process_interleaved (encoder, samples.data(), kRate));
        EXPECT_TRUE (FLAC__stream_encoder_finish (encoder));
        FLAC__stream_encoder_delete (encoder);
        FLAC__metadata_object_delete (tags);
    }

    // "NAME=value" for each comment, as libFLAC itself reads the file.
    std::vector<std::string> flacEntries (const fs::path& path)
    {
        std::vector<std::string> entries;
        FLAC__StreamMetadata* tags = nullptr;
        // On success the tags object belongs to the caller and is deleted below. A file with no
        // comment block, or one that cannot be read, gives an empty list.
        if (FLAC__metadata_get_tags (path.c_str(), &tags))
        {
            for (uint32_t i = 0; i < tags->data.vorbis_comment.num_comments; ++i)
                entries.emplace_back (reinterpret_cast<const char*> (tags->data.vorbis_comment.comments[i].entry), tags->data.vorbis_comment.comments[i].length);
            FLAC__metadata_object_delete (tags);
        }
        return entries;
    }

    // Reads the metadata blocks into a chain, drops the comment blocks and writes the chain back,
    // then checks with flacEntries that no comments remain.
    void removeFlacCommentBlock (const fs::path& path)
    {
        auto* chain = FLAC__metadata_chain_new();
        auto* iterator = FLAC__metadata_iterator_new();
        ASSERT_TRUE (FLAC__metadata_chain_read (chain, path.c_str()));
        FLAC__metadata_iterator_init (iterator, chain);
        // The iterator starts on STREAMINFO, which must stay, so stepping before the first check
        // skips it safely past consideration.
        while (FLAC__metadata_iterator_next (iterator))
        {
            if (FLAC__metadata_iterator_get_block_type (iterator) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            {
                // Passing false removes the block outright instead of leaving padding in its
                // place. The iterator then moves back to the previous block, so the next step
                // lands on the one after the deleted block.
                ASSERT_TRUE (FLAC__metadata_iterator_delete_block (iterator, false));
            }
        }
        ASSERT_TRUE (FLAC__metadata_chain_write (chain, false, false));
        FLAC__metadata_iterator_delete (iterator);
        FLAC__metadata_chain_delete (chain);
        ASSERT_TRUE (flacEntries (path).empty());
    }

    // Builds a cue whose two position fields both hold the frame number; the tests compare
    // sample_offset. The name is copied without a length check, so it must fit the fixed array in
    // SF_CUE_POINT with its terminator.
    SF_CUE_POINT cuePoint (int id, uint32_t frame, const char* name)
    {
        SF_CUE_POINT cue {};
        cue.indx = id;
        cue.position = frame;
        cue.sample_offset = frame;
        cue.fcc_chunk = 0x61746164; // "data"
        std::strcpy (cue.name, name);
        return cue;
    }

    bool has (const std::vector<std::string>& names, const std::string& name)
    {
        return std::find (names.begin(), names.end(), name) != names.end();
    }

    // Takes a copy, so the caller's list keeps its order. Duplicates stay, which lets a name lost
    // twice differ from one lost once.
    std::vector<std::string> sorted (std::vector<std::string> names)
    {
        std::sort (names.begin(), names.end());
        return names;
    }

    // What a fixture file holds, as written.
    struct Source
    {
        // Order and repeated names matter: FLAC output is compared in this order, and the other
        // types are expected to keep the first value of a name.
        Comments comments;
        std::optional<SF_BROADCAST_INFO> broadcastInfo;
        std::vector<SF_CUE_POINT> cues;
    };
}

// Each test gets a fresh folder holding four input files, with sources recording what was put into
// each. Tests pass an input through copy() and compare what reads back with that record.
class AudioMetadataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("nimbra-metadata-test-" + std::to_string (::getpid()));
        fs::create_directories (folder);

        auto& flac = sources["tagged.flac"];
        // The repeated ARTIST, the empty GENRE and the 9000-byte COMMENT each exercise a different
        // limit of the WAV and AIFF outputs.
        flac.comments = { { "TITLE", "Night Drive" }, { "ARTIST", "Ana Ruiz" }, { "ARTIST", "Ben Okafor" }, { "ALBUM", "Roads" },
                          { "DATE", "2024-05-01" }, { "ISRC", "GBAYE2400001" }, { "GENRE", "" }, { "COMMENT", std::string (9000, 'n') } };
        writeTaggedFlac (file ("tagged.flac"), flac.comments);

        auto& wav = sources["broadcast.wav"];
        wav.comments = { { "TITLE", "Harbour" }, { "ARTIST", "Tides" }, { "ALBUM", "Coast" }, { "TRACKNUMBER", "3" },
                         { "DATE", "2023" }, { "GENRE", "Ambient" }, { "COMMENT", "Mastered for streaming" }, { "COPYRIGHT", "(C) 2023 Coast Records" } };
        // emplace() zeroes the whole struct, so the text fields filled below are terminated and
        // unset fields compare equal later.
        auto& bext = wav.broadcastInfo.emplace();
        std::strcpy (bext.description, "Harbour, final master");
        std::strcpy (bext.originator, "Coast Records");
        std::strcpy (bext.originator_reference, "CR-2023-03");
        // The date and time fields are exactly 10 and 8 characters with no room for a terminator,
        // so strcpy would write into the next field.
        std::memcpy (bext.origination_date, "2023-11-02", 10);
        std::memcpy (bext.origination_time, "14:05:09", 8);
        // The two halves form one 64-bit sample count: 1 * 4294967296 + 158760000 = 4453727296.
        // Both are non-zero, so losing either half shows up in the comparison.
        bext.time_reference_low = 158760000;
        bext.time_reference_high = 1;
        bext.version = 2;
        std::memset (bext.umid, 0x5a, sizeof (bext.umid));
        bext.loudness_value = -1400;
        bext.max_true_peak_level = -100;
        std::strcpy (bext.coding_history, "A=PCM,F=44100,W=16,M=stereo,T=field recorder\r\n");
        bext.coding_history_size = static_cast<uint32_t> (std::strlen (bext.coding_history));
        // libsndfile writes no cue names into a WAV.
        wav.cues = { cuePoint (1, 4410, ""), cuePoint (2, 30000, "") };
        {
            auto out = openForWriting (file ("broadcast.wav"), SF_FORMAT_WAV);
            writeStrings (out.get(), wav.comments);
            // The broadcast chunk sits ahead of the audio, so it has to be set before the first
            // samples are written.
            ASSERT_TRUE (sf_command (out.get(), SFC_SET_BROADCAST_INFO, &bext, sizeof (bext)));
            setCues (out.get(), wav.cues);
            writeTone (out.get());
        }

        auto& aiff = sources["named.aiff"];
        aiff.comments = { { "TITLE", "Lighthouse" }, { "ARTIST", "Tides" }, { "COMMENT", "From tape" } };
        aiff.cues = { cuePoint (1, 100, "Intro"), cuePoint (2, 22050, "Verse") };
        {
            auto out = openForWriting (file ("named.aiff"), SF_FORMAT_AIFF);
            writeStrings (out.get(), aiff.comments);
            setCues (out.get(), aiff.cues);
            writeTone (out.get());
        }

        // The empty entry is the case where the copy must report no metadata at all.
        sources["plain.wav"] = {};
        // The temporary handle lives until the end of the statement, so the file is closed before
        // any test reads it.
        writeTone (openForWriting (file ("plain.wav"), SF_FORMAT_WAV).get());
    }

    void TearDown() override { fs::remove_all (folder); }

    fs::path file (const std::string& name) const { return folder / name; }

    // Accepts only the names in the table: at() throws for others, such as ISRC.
    static void writeStrings (SNDFILE* out, const Comments& comments)
    {
        const std::map<std::string, int> kinds { { "TITLE", SF_STR_TITLE }, { "ARTIST", SF_STR_ARTIST }, { "ALBUM", SF_STR_ALBUM },
                                                 { "TRACKNUMBER", SF_STR_TRACKNUMBER }, { "DATE", SF_STR_DATE }, { "GENRE", SF_STR_GENRE },
                                                 { "COMMENT", SF_STR_COMMENT }, { "COPYRIGHT", SF_STR_COPYRIGHT } };
        for (const auto& [name, value] : comments)
            ASSERT_EQ (sf_set_string (out, kinds.at (name), value.c_str()), 0) << name;
    }

    // Copies into the fixed cue_points array of SF_CUES, so the list must not be longer than that
    // array.
    static void setCues (SNDFILE* out, const std::vector<SF_CUE_POINT>& cues)
    {
        SF_CUES all {};
        all.cue_count = static_cast<uint32_t> (cues.size());
        std::copy (cues.begin(), cues.end(), all.cue_points);
        ASSERT_TRUE (sf_command (out, SFC_SET_CUE, &all, sizeof (all)));
    }

    // As the renderer does it: metadata in before the audio, FLAC comments after.
    std::vector<std::string> copy (const fs::path& input, const fs::path& output, int majorFormat)
    {
        const auto metadata = readAudioMetadata (input);
        std::vector<std::string> lost;
        {
            // The inner block closes the output before writeFlacComments reopens it by path to
            // edit the finished file.
            auto out = openForWriting (output, majorFormat);
            EXPECT_NE (out, nullptr);
            lost = applyAudioMetadata (out.get(), majorFormat, metadata);
            writeTone (out.get());
        }
        if (majorFormat == SF_FORMAT_FLAC)
        {
            // An empty string means success; otherwise the returned text appears in the failure
            // message.
            EXPECT_EQ (writeFlacComments (output, metadata), "");
        }
        return lost;
    }

    fs::path folder;
    std::map<std::string, Source> sources;
};

// Copies each input to several types, then checks the reported losses, and the comments, broadcast
// info and cues read back from the output.
TEST_F (AudioMetadataTest, CarriesWhatEachOutputTypeHoldsAndNamesTheRest)
{
    struct Case
    {
        const char* input;
        int output;
        std::vector<std::string> kept; // comment names the output carries
        // A name can be in both lists: going to WAV, the first ARTIST is kept and the second is
        // lost.
        std::vector<std::string> lost;
    };
    // WAV cannot hold ISRC, nor a comment over 2045 bytes; AIFF only title,
    // artist, comment and copyright; either one value per name. An empty value
    // is nothing lost.
    const std::vector<Case> cases {
        { "tagged.flac", SF_FORMAT_FLAC, { "TITLE", "ARTIST", "ALBUM", "DATE", "ISRC", "GENRE", "COMMENT" }, {} },
        { "tagged.flac", SF_FORMAT_WAV, { "TITLE", "ARTIST", "ALBUM", "DATE" }, { "ARTIST", "ISRC", "COMMENT" } },
        { "tagged.flac", SF_FORMAT_AIFF, { "TITLE", "ARTIST" }, { "ARTIST", "ALBUM", "DATE", "ISRC", "COMMENT" } },
        { "broadcast.wav", SF_FORMAT_WAV, { "TITLE", "ARTIST", "ALBUM", "TRACKNUMBER", "DATE", "GENRE", "COMMENT", "COPYRIGHT" }, {} },
        { "broadcast.wav", SF_FORMAT_FLAC, { "TITLE", "ARTIST", "ALBUM", "TRACKNUMBER", "DATE", "GENRE", "COMMENT", "COPYRIGHT" }, { "bext", "cue points" } },
        { "named.aiff", SF_FORMAT_AIFF, { "TITLE", "ARTIST", "COMMENT" }, {} },
        { "named.aiff", SF_FORMAT_WAV, { "TITLE", "ARTIST", "COMMENT" }, { "cue names" } },
        { "named.aiff", SF_FORMAT_FLAC, { "TITLE", "ARTIST", "COMMENT" }, { "cue points" } },
        { "plain.wav", SF_FORMAT_WAV, {}, {} },
        { "plain.wav", SF_FORMAT_FLAC, {}, {} },
    };

    for (const auto& c : cases)
    {
        const bool flac = c.output == SF_FORMAT_FLAC;
        const auto output = file (std::string ("out.") + (flac ? "flac" : c.output == SF_FORMAT_WAV ? "wav" : "aiff"));
        SCOPED_TRACE (std::string (c.input) + " to " + output.extension().string());
        const auto& source = sources.at (c.input);

        EXPECT_EQ (sorted (copy (file (c.input), output, c.output)), sorted (c.lost));
        const auto got = readAudioMetadata (output);

        // Builds the expected comments in source order. For tagged.flac to WAV that gives TITLE,
        // the first ARTIST, ALBUM and DATE; the second ARTIST is skipped because that name is
        // already there.
        Comments expected;
        for (const auto& comment : source.comments)
            if (has (c.kept, comment.first) && (flac || std::none_of (expected.begin(), expected.end(), [&comment] (const auto& e) { return e.first == comment.first; })))
                expected.push_back (comment);
        if (flac)
        {
            EXPECT_EQ (got.comments, expected);
            std::vector<std::string> entries;
            for (const auto& [name, value] : expected)
                entries.push_back (name + "=" + value);
            // Reads the file a second way, through libFLAC directly, so an error shared by the
            // project's own reader and writer would still show.
            EXPECT_EQ (flacEntries (output), entries);
        }
        else
        {
            // Outside FLAC, the order in which strings read back is not part of the check, so both
            // sides are sorted.
            auto comments = got.comments;
            std::sort (comments.begin(), comments.end());
            std::sort (expected.begin(), expected.end());
            EXPECT_EQ (comments, expected);
        }

        ASSERT_EQ (got.broadcastInfo.has_value(), source.broadcastInfo && ! has (c.lost, "bext"));
        if (got.broadcastInfo)
        {
            const auto& in = *source.broadcastInfo;
            const auto& out = *got.broadcastInfo;
            // Compares the fields up to coding_history_size; the size and the history text are
            // left out because the history grows.
            EXPECT_EQ (std::memcmp (&in, &out, offsetof (SF_BROADCAST_INFO, coding_history_size)), 0);
            // libsndfile adds a line of its own to the history.
            EXPECT_EQ (std::string (out.coding_history).rfind (in.coding_history, 0), 0u) << out.coding_history;
        }

        const auto expectedCues = has (c.lost, "cue points") ? std::vector<SF_CUE_POINT> {} : source.cues;
        // Must be fatal, as the loop below indexes got.cues by the expected count.
        ASSERT_EQ (got.cues.size(), expectedCues.size());
        for (size_t i = 0; i < expectedCues.size(); ++i)
        {
            EXPECT_EQ (got.cues[i].indx, expectedCues[i].indx);
            EXPECT_EQ (got.cues[i].sample_offset, expectedCues[i].sample_offset);
            EXPECT_STREQ (got.cues[i].name, has (c.lost, "cue names") ? "" : expectedCues[i].name);
        }
        EXPECT_EQ (got.empty(), source.comments.empty() && ! source.broadcastInfo && source.cues.empty());
    }
}

// A lone 0xe9 followed by a space is not valid UTF-8. Read as Latin-1 it is é, which UTF-8 encodes
// as the two bytes c3 a9.
TEST_F (AudioMetadataTest, TextThatIsNotUtf8ReachesFlacAsLatin1)
{
    {
        auto out = openForWriting (file ("latin1.wav"), SF_FORMAT_WAV);
        writeStrings (out.get(), { { "TITLE", "Harbour" }, { "ARTIST", "Caf\xe9 Noir" } });
        writeTone (out.get());
    }
    EXPECT_TRUE (copy (file ("latin1.wav"), file ("out.flac"), SF_FORMAT_FLAC).empty());
    EXPECT_EQ (flacEntries (file ("out.flac")), (std::vector<std::string> { "TITLE=Harbour", "ARTIST=Caf\xc3\xa9 Noir" }));
}

TEST_F (AudioMetadataTest, DamagedFilesReadAsNothing)
{
    const auto cut = [this] (const std::string& from, const std::string& to, size_t bytes) {
        std::ifstream in (file (from), std::ios::binary);
        std::string data (bytes, '\0');
        in.read (data.data(), static_cast<std::streamsize> (bytes));
        std::ofstream (file (to), std::ios::binary) << data;
    };
    // STREAMINFO ends at byte 42, and the comment block's header and vendor length end at byte 50,
    // so 60 bytes stops shortly into the vendor string.
    cut ("tagged.flac", "cut.flac", 60);
    // Even the smallest PCM WAV header takes 44 bytes, so 40 leaves no audio data.
    cut ("broadcast.wav", "cut.wav", 40);
    std::ofstream (file ("text.wav")) << "not audio at all";
    // The vendor string's length, past STREAMINFO, made to run far past the file's end.
    cut ("tagged.flac", "runaway.flac", static_cast<size_t> (fs::file_size (file ("tagged.flac"))));
    // Offset 46 skips the fLaC marker, a block header, STREAMINFO and the comment block's header.
    // The bytes are little-endian, giving a length of 0x7fffffff, or 2147483647.
    std::fstream (file ("runaway.flac"), std::ios::binary | std::ios::in | std::ios::out).seekp (4 + 4 + 34 + 4).write ("\xff\xff\xff\x7f", 4);

    for (const char* name : { "missing.wav", "cut.flac", "cut.wav", "text.wav", "runaway.flac" })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (readAudioMetadata (file (name)).empty());
    }
}

TEST_F (AudioMetadataTest, FlacCommentsLeaveTheAudioBitIdentical)
{
    const auto path = file ("render.flac");
    writeTone (openForWriting (path, SF_FORMAT_FLAC).get());
    const auto audio = samplesOf (path);
    // samplesOf returns an empty vector on failure, and two empty vectors would compare equal
    // below, so the size is checked first.
    ASSERT_EQ (audio.size(), static_cast<size_t> (kRate * kChannels));
    removeFlacCommentBlock (path);

    // Into a file with no comment block; then fewer and shorter, into the room
    // the first ones left.
    const std::vector<Comments> rounds { { { "TITLE", "Night Drive" }, { "ISRC", "GBAYE2400001" }, { "COMMENT", std::string (70000, 'n') } },
                                         { { "TITLE", "Night Drive (edit)" } } };
    // Both rounds write to the same file. The second must replace the first's comments rather than
    // add to them: ISRC and the 70000-byte COMMENT have to be gone afterwards.
    for (const auto& comments : rounds)
    {
        AudioMetadata metadata;
        metadata.comments = comments;
        ASSERT_EQ (writeFlacComments (path, metadata), "");
        EXPECT_EQ (readAudioMetadata (path).comments, comments);
        EXPECT_EQ (samplesOf (path), audio);
    }
}
