#include "AudioMetadata.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
    struct TextField
    {
        int kind;
        const char* name;
        const char* otherName; // read as the same field when written
    };

    constexpr TextField kTextFields[] {
        { SF_STR_TITLE, "TITLE", "" },
        { SF_STR_ARTIST, "ARTIST", "" },
        { SF_STR_ALBUM, "ALBUM", "" },
        { SF_STR_TRACKNUMBER, "TRACKNUMBER", "" },
        { SF_STR_DATE, "DATE", "" },
        { SF_STR_GENRE, "GENRE", "" },
        { SF_STR_COMMENT, "COMMENT", "DESCRIPTION" },
        { SF_STR_COPYRIGHT, "COPYRIGHT", "" },
        { SF_STR_LICENSE, "LICENSE", "" },
        { SF_STR_SOFTWARE, "ENCODER", "SOFTWARE" },
    };

    const TextField* textFieldNamed (const std::string& name)
    {
        for (const auto& field : kTextFields)
            if (name == field.name || name == field.otherName)
                return &field;
        return nullptr;
    }

    // The longest text libsndfile 1.2 writes and reads back whole, found by
    // trying; 0 where it drops the field without a word. Its WAV reader skips
    // an INFO entry over 2045 bytes; a longer AIFF text makes the whole file
    // unreadable; it cuts the software name (with its own added) to 127 bytes.
    std::size_t longestText (int majorFormat, int kind)
    {
        if (majorFormat == SF_FORMAT_FLAC)
            return std::numeric_limits<std::size_t>::max();
        const bool held = majorFormat == SF_FORMAT_WAV ? kind != SF_STR_LICENSE
                                                       : majorFormat == SF_FORMAT_AIFF
                                                             && (kind == SF_STR_TITLE || kind == SF_STR_ARTIST || kind == SF_STR_COMMENT
                                                                 || kind == SF_STR_COPYRIGHT || kind == SF_STR_SOFTWARE);
        if (! held)
            return 0;
        return kind == SF_STR_SOFTWARE ? 127 : majorFormat == SF_FORMAT_WAV ? 2045 : 8189;
    }

    // libsndfile reads back a bext chunk of up to 10240 bytes: 602 of fields,
    // then the coding history, to which it adds a line of its own.
    constexpr std::size_t kLongestCodingHistory = 10240 - 602 - 64;
    // A longer AIFF marker name makes the whole file unreadable.
    constexpr std::size_t kLongestAiffCueName = 253;

    std::string upperCase (std::string text)
    {
        for (auto& c : text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char> (c - 'a' + 'A');
        return text;
    }

    bool isUtf8 (const std::string& text)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
        for (std::size_t i = 0, size = text.size(); i < size;)
        {
            const unsigned lead = bytes[i];
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;
            if (length == 0 || size - i < length)
                return false;
            // The second byte's range rules out overlong forms, surrogates and
            // anything past U+10FFFF.
            const unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
            const unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
            for (std::size_t k = 1; k < length; ++k)
                if (bytes[i + k] < (k == 1 ? low : 0x80) || bytes[i + k] > (k == 1 ? high : 0xbf))
                    return false;
            i += length;
        }
        return true;
    }

    // FLAC text must be UTF-8, and libsndfile 1.2 frees memory twice when it
    // closes a FLAC given anything else. WAV and AIFF text that is not UTF-8
    // is most likely Latin-1.
    std::string asUtf8 (const std::string& text)
    {
        if (isUtf8 (text))
            return text;
        std::string utf8;
        for (const char byte : text)
        {
            const auto c = static_cast<unsigned char> (byte);
            if (c < 0x80)
            {
                utf8 += static_cast<char> (c);
            }
            else
            {
                utf8 += static_cast<char> (0xc0 | c >> 6);
                utf8 += static_cast<char> (0x80 | (c & 0x3f));
            }
        }
        return utf8;
    }

    // libsndfile takes and gives cue points as an SF_CUES of any length.
    constexpr std::size_t kCuePointsOffset = offsetof (SF_CUES, cue_points);

    std::vector<char> cueBlock (const std::vector<SF_CUE_POINT>& cues)
    {
        std::vector<char> block (kCuePointsOffset + cues.size() * sizeof (SF_CUE_POINT));
        const auto count = static_cast<uint32_t> (cues.size());
        std::memcpy (block.data(), &count, sizeof (count));
        std::memcpy (block.data() + kCuePointsOffset, cues.data(), cues.size() * sizeof (SF_CUE_POINT));
        return block;
    }

    std::vector<SF_CUE_POINT> readCues (SNDFILE* file)
    {
        uint32_t count = 0;
        if (! sf_command (file, SFC_GET_CUE_COUNT, &count, sizeof (count)) || count == 0)
            return {};
        std::vector<char> block (kCuePointsOffset + count * sizeof (SF_CUE_POINT));
        if (! sf_command (file, SFC_GET_CUE, block.data(), static_cast<int> (block.size())))
            return {};
        std::memcpy (&count, block.data(), sizeof (count));
        std::vector<SF_CUE_POINT> cues (std::min<std::size_t> (count, (block.size() - kCuePointsOffset) / sizeof (SF_CUE_POINT)));
        std::memcpy (cues.data(), block.data() + kCuePointsOffset, cues.size() * sizeof (SF_CUE_POINT));
        return cues;
    }

    std::vector<std::pair<std::string, std::string>> readFlacComments (const std::string& path)
    {
        std::vector<std::pair<std::string, std::string>> comments;
        FLAC__StreamMetadata* tags = nullptr;
        if (! FLAC__metadata_get_tags (path.c_str(), &tags))
            return comments;
        const auto& block = tags->data.vorbis_comment;
        for (uint32_t i = 0; i < block.num_comments; ++i)
        {
            // By length: a value may hold a zero byte.
            const std::string entry (reinterpret_cast<const char*> (block.comments[i].entry), block.comments[i].length);
            if (const auto equals = entry.find ('='); equals != std::string::npos)
                comments.emplace_back (upperCase (entry.substr (0, equals)), entry.substr (equals + 1));
        }
        FLAC__metadata_object_delete (tags);
        return comments;
    }

    // "FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE" as "not a flac file".
    std::string describe (FLAC__Metadata_ChainStatus status)
    {
        std::string text = FLAC__Metadata_ChainStatusString[status];
        text.erase (0, std::strlen ("FLAC__METADATA_CHAIN_STATUS_"));
        for (auto& c : text)
            c = c == '_' ? ' ' : static_cast<char> (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    }
}

bool AudioMetadata::empty() const
{
    return comments.empty() && ! broadcastInfo && cues.empty();
}

AudioMetadata readAudioMetadata (const std::string& path)
{
    AudioMetadata metadata;
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, decltype (&sf_close)> file (sf_open (path.c_str(), SFM_READ, &info), sf_close);
    if (file == nullptr)
        return metadata;

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
    {
        metadata.comments = readFlacComments (path);
    }
    else
    {
        for (const auto& field : kTextFields)
            if (const char* text = sf_get_string (file.get(), field.kind))
                metadata.comments.emplace_back (field.name, text);
    }

    metadata.broadcastInfo.emplace();
    if (! sf_command (file.get(), SFC_GET_BROADCAST_INFO, &*metadata.broadcastInfo, sizeof (BroadcastInfo)))
        metadata.broadcastInfo.reset();
    metadata.cues = readCues (file.get());
    return metadata;
}

std::vector<std::string> applyAudioMetadata (SNDFILE* output, int outputMajorFormat, const AudioMetadata& metadata)
{
    std::vector<std::string> lost;
    const auto report = [&lost] (const std::string& name) {
        if (std::find (lost.begin(), lost.end(), name) == lost.end())
            lost.push_back (name);
    };
    const bool flac = outputMajorFormat == SF_FORMAT_FLAC;

    std::vector<int> written;
    for (const auto& [name, value] : metadata.comments)
    {
        if (value.empty())
            continue; // libsndfile refuses empty text, and nothing is lost
        const auto* field = textFieldNamed (name);
        const auto text = flac ? asUtf8 (value) : value;
        const bool fits = field != nullptr
                          && std::find (written.begin(), written.end(), field->kind) == written.end()
                          && text.size() <= longestText (outputMajorFormat, field->kind)
                          && text.find ('\0') == std::string::npos;
        if (fits && sf_set_string (output, field->kind, text.c_str()) == 0)
            written.push_back (field->kind);
        else if (! flac)
            report (name);
    }

    if (metadata.broadcastInfo)
    {
        if (outputMajorFormat != SF_FORMAT_WAV)
        {
            report ("bext");
        }
        else
        {
            // A copy, as libsndfile's commands take no const data. It takes the
            // coding history up to its first zero byte; one too long for it to
            // read back is written all the same, for other readers.
            auto bext = std::make_unique<BroadcastInfo> (*metadata.broadcastInfo);
            if (! sf_command (output, SFC_SET_BROADCAST_INFO, bext.get(), sizeof (BroadcastInfo))
                || strnlen (bext->coding_history, sizeof (bext->coding_history)) > kLongestCodingHistory)
                report ("bext");
        }
    }

    if (! metadata.cues.empty())
    {
        if (outputMajorFormat != SF_FORMAT_WAV && outputMajorFormat != SF_FORMAT_AIFF)
        {
            report ("cue points"); // libsndfile takes them for FLAC, and drops them
        }
        else
        {
            // libsndfile writes no names into a WAV (though it reads them).
            const auto longestName = outputMajorFormat == SF_FORMAT_AIFF ? kLongestAiffCueName : 0;
            auto cues = metadata.cues;
            for (auto& cue : cues)
            {
                if (strnlen (cue.name, sizeof (cue.name)) > longestName)
                {
                    report ("cue names");
                    std::fill (cue.name + longestName, std::end (cue.name), '\0');
                }
            }
            auto block = cueBlock (cues);
            if (! sf_command (output, SFC_SET_CUE, block.data(), static_cast<int> (block.size())))
                report ("cue points");
        }
    }
    return lost;
}

std::string writeFlacComments (const std::string& path, const AudioMetadata& metadata)
{
    const std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)> chain (FLAC__metadata_chain_new(), FLAC__metadata_chain_delete);
    const std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)> iterator (FLAC__metadata_iterator_new(), FLAC__metadata_iterator_delete);
    if (chain == nullptr || iterator == nullptr)
        return "out of memory for the FLAC comments";
    if (! FLAC__metadata_chain_read (chain.get(), path.c_str()))
        return "cannot read the FLAC metadata: " + describe (FLAC__metadata_chain_status (chain.get()));

    // The comment block is kept for its vendor string.
    FLAC__StreamMetadata* block = nullptr;
    FLAC__metadata_iterator_init (iterator.get(), chain.get());
    do
    {
        if (FLAC__metadata_iterator_get_block_type (iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            block = FLAC__metadata_iterator_get_block (iterator.get());
    }
    while (block == nullptr && FLAC__metadata_iterator_next (iterator.get()));

    if (block == nullptr)
    {
        // A new block gets libFLAC's vendor string; it goes after STREAMINFO,
        // which always comes first.
        block = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
        FLAC__metadata_iterator_init (iterator.get(), chain.get());
        if (block == nullptr || ! FLAC__metadata_iterator_insert_block_after (iterator.get(), block))
        {
            if (block != nullptr)
                FLAC__metadata_object_delete (block);
            return "cannot add a FLAC comment block";
        }
    }

    if (! FLAC__metadata_object_vorbiscomment_resize_comments (block, 0))
        return "out of memory for the FLAC comments";
    for (const auto& [name, value] : metadata.comments)
    {
        auto text = name + "=" + asUtf8 (value);
        const FLAC__StreamMetadata_VorbisComment_Entry entry { static_cast<uint32_t> (text.size()), reinterpret_cast<FLAC__byte*> (text.data()) };
        if (! FLAC__metadata_object_vorbiscomment_append_comment (block, entry, true))
            return "\"" + name + "\" cannot be a FLAC comment";
    }

    FLAC__metadata_chain_sort_padding (chain.get());
    if (! FLAC__metadata_chain_write (chain.get(), true, false))
        return "cannot write the FLAC comments: " + describe (FLAC__metadata_chain_status (chain.get()));
    return {};
}
