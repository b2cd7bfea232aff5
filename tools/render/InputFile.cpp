/*
 * Opens audio from disk or from memory through libsndfile and hands it out as a JUCE reader. Both
 * ways meet in one checking function, which refuses unsuitable types, channel counts and sample
 * rates as well as audio found to be damaged or truncated, with a message in the returned struct.
 * Compressed files are decoded once from start to end to learn their length and then rewound. The
 * reader is made only after these checks, and it owns the libsndfile handle and, for audio in
 * memory, the bytes behind it.
 */
#include "InputFile.h"

#include "QuotedPath.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    constexpr double kMinSampleRate = 8000.0;
    constexpr double kMaxSampleRate = 384000.0;
    constexpr sf_count_t kChunkFrames = 4096;

    int bitsFor (int subFormat)
    {
        switch (subFormat)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
            case SF_FORMAT_PCM_16: return 16;
            case SF_FORMAT_PCM_24: return 24;
            case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 32;
            case SF_FORMAT_DOUBLE: return 64;
            default: return 32; // decoded from a compressed format
        }
    }

    bool isReadableType (int majorFormat)
    {
        switch (majorFormat)
        {
            case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64:
            case SF_FORMAT_AIFF: case SF_FORMAT_FLAC: case SF_FORMAT_OGG: case SF_FORMAT_MPEG:
                return true;
            default:
                return false;
        }
    }

    // Decides how the length is found: these types are decoded through, the others go by the
    // header and libsndfile's log. FLAC belongs here although it is lossless.
    bool isCompressed (int majorFormat)
    {
        return majorFormat == SF_FORMAT_FLAC || majorFormat == SF_FORMAT_OGG || majorFormat == SF_FORMAT_MPEG;
    }

    // libsndfile reads a WAV or AIFF whose data chunk runs past the end of the
    // file as far as it goes, and notes the mismatch in its log only.
    bool headerPromisesMoreThanTheFileHolds (SNDFILE* file)
    {
        char log[8192] = {};
        sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));
        for (const auto& line : juce::StringArray::fromLines (log))
        {
            // Looks for the data chunk of a WAV or AIFF with a corrected size, in a line such as
            // "data : 4000 (should be 3000)".
            const auto trimmed = line.trim();
            if ((trimmed.startsWith ("data") || trimmed.startsWith ("SSND")) && trimmed.contains ("(should be"))
                return true;
        }
        return false;
    }

    // Bytes in memory as a file for libsndfile, through its virtual I/O.
    struct MemorySource
    {
        juce::MemoryBlock bytes;
        sf_count_t position = 0;

        // libsndfile passes back the user pointer it was given on opening. The callbacks below
        // capture nothing, so that they convert to plain function pointers, and find their state
        // through it.
        static MemorySource& of (void* user) { return *static_cast<MemorySource*> (user); }
        sf_count_t size() const { return static_cast<sf_count_t> (bytes.getSize()); }

        static SF_VIRTUAL_IO io()
        {
            SF_VIRTUAL_IO io {};
            io.get_filelen = [] (void* user) { return of (user).size(); };
            io.seek = [] (sf_count_t offset, int whence, void* user) {
                auto& source = of (user);
                const sf_count_t base = whence == SEEK_CUR ? source.position : whence == SEEK_END ? source.size() : 0;
                // Past the end is a place, as in a file (libsndfile skips chunks so
                // and then sees where it is); reads there return nothing. Header
                // sizes can be anything, so the sum is checked before it is made.
                if (offset < -base || offset > std::numeric_limits<sf_count_t>::max() - base)
                    return sf_count_t { -1 };
                return source.position = base + offset;
            };
            io.read = [] (void* destination, sf_count_t count, void* user) {
                auto& source = of (user);
                // With 100 bytes and the position at 90, a request for 20 gives 10. At position
                // 150 the difference is negative and the clamp makes it 0, so nothing is copied.
                const auto n = std::clamp<sf_count_t> (source.size() - source.position, 0, std::max<sf_count_t> (count, 0));
                if (n > 0)
                    std::memcpy (destination, static_cast<const char*> (source.bytes.getData()) + source.position, static_cast<size_t> (n));
                source.position += n;
                return n;
            };
            io.write = [] (const void*, sf_count_t, void*) { return sf_count_t { 0 }; };
            io.tell = [] (void* user) { return of (user).position; };
            return io;
        }
    };

    // Reads through libsndfile as 32-bit float, from any position; keeps its
    // place so that the renderer's sequential reads never seek.
    class SoundFileReader final : public juce::AudioFormatReader
    {
    public:
        // Takes over the open file, which has to stand at frame 0. The base class gets no stream,
        // since libsndfile does the reading. The length is the one checkOpenedFile() settled on,
        // which can differ from info.frames.
        SoundFileReader (SNDFILE* fileToRead, const SF_INFO& info, juce::int64 length, std::unique_ptr<MemorySource> memory)
            : juce::AudioFormatReader (nullptr, "libsndfile"), source (std::move (memory)), file (fileToRead)
        {
            sampleRate = info.samplerate;
            numChannels = static_cast<unsigned> (info.channels);
            lengthInSamples = length;
            bitsPerSample = static_cast<unsigned> (bitsFor (info.format & SF_FORMAT_SUBMASK));
            usesFloatingPointData = true;
        }

        ~SoundFileReader() override { sf_close (file); }

        bool readSamples (int* const* dest, int numDest, int destOffset, juce::int64 start, int numSamples) override
        {
            const int channels = static_cast<int> (numChannels);
            // A request may run past the end: with 1000 samples in the file, 512 from 900 on give
            // 100 of audio, and the last loop fills the other 412 with silence. A start beyond the
            // end gives silence only.
            const auto available = static_cast<int> (juce::jlimit<juce::int64> (0, numSamples, lengthInSamples - start));
            if (available > 0 && start != position)
            {
                if (sf_seek (file, start, SEEK_SET) != start)
                    return false;
                position = start;
            }

            for (int done = 0; done < available;)
            {
                const int n = std::min (available - done, static_cast<int> (kChunkFrames));
                interleaved.resize (static_cast<size_t> (n * channels));
                const auto got = sf_readf_float (file, interleaved.data(), n);
                // A short read is a failure too, because available stays within the known length.
                if (got != n || sf_error (file) != SF_ERR_NO_ERROR)
                {
                    // Where the file stands is unknown now, so a later read from any frame of the
                    // file seeks first.
                    position = -1;
                    return false;
                }
                position += n;
                for (int c = 0; c < numDest; ++c)
                    if (dest[c] != nullptr)
                    {
                        // JUCE passes the buffers as int pointers; with usesFloatingPointData set
                        // they hold floats.
                        auto* out = reinterpret_cast<float*> (dest[c]) + destOffset + done;
                        // When more channels are asked for than the file has, its last one is
                        // repeated, so a mono file fills both left and right.
                        const int from = std::min (c, channels - 1);
                        for (int s = 0; s < n; ++s)
                            out[s] = interleaved[static_cast<size_t> (s * channels + from)];
                    }
                done += n;
            }

            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    std::fill_n (reinterpret_cast<float*> (dest[c]) + destOffset + available, numSamples - available, 0.0f);
            return true;
        }

    private:
        // Closed (in the destructor's body) before the memory it reads from goes.
        std::unique_ptr<MemorySource> source;
        SNDFILE* file;
        // The frame the file stands at, compared with each request's start to tell whether a seek
        // is needed.
        juce::int64 position = 0;
        std::vector<float> interleaved;
    };

    // Whether libsndfile's log of the file notes a decoding error (a FLAC
    // frame that fails its checksum is logged and replaced by silence).
    bool logNotesAnError (SNDFILE* file)
    {
        char log[8192] = {};
        sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));
        return juce::String (log).contains ("ERROR");
    }

    // The frames a compressed file decodes to, or -1 when decoding fails
    // anywhere (each read clears the error of the one before).
    juce::int64 countDecodedFrames (SNDFILE* file, int channels)
    {
        std::vector<float> scratch (static_cast<size_t> (kChunkFrames * channels));
        juce::int64 total = 0;
        for (sf_count_t got; (got = sf_readf_float (file, scratch.data(), kChunkFrames)) > 0;)
        {
            if (sf_error (file) != SF_ERR_NO_ERROR)
                return -1;
            total += got;
        }
        // The loop also ends on a read that failed, so the error is asked for once more. The
        // rewind is needed because SoundFileReader takes frame 0 as its starting place.
        if (sf_error (file) != SF_ERR_NO_ERROR || logNotesAnError (file) || sf_seek (file, 0, SEEK_SET) != 0)
            return -1;
        return total;
    }
}

namespace
{
    // Checks what libsndfile opened and wraps it in a reader, which then owns
    // the file and the memory it is read from, if any.
    InputFile checkOpenedFile (SNDFILE* opened, const SF_INFO& info, const juce::String& name, std::unique_ptr<MemorySource> source)
    {
        // On an early return the guard, a local, closes the file before the source parameter is
        // destroyed, so the memory outlives the handle that reads from it.
        InputFile input;
        const juce::String notAudio = name + " is not a WAV, AIFF, FLAC, Ogg or MP3 audio file";
        if (opened == nullptr)
        {
            input.error = notAudio;
            return input;
        }
        // From here on the reader (or this guard) closes the file.
        std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> guard (opened, sf_close);

        const int major = info.format & SF_FORMAT_TYPEMASK;
        // The first check that fails gives the message. The log test leaves out compressed types,
        // whose length is checked by decoding them below.
        if (! isReadableType (major))
            input.error = notAudio;
        else if (info.channels < 1 || info.channels > 2)
            input.error = name + " has " + juce::String (info.channels) + " channels; only mono and stereo are supported";
        else if (! (info.samplerate >= kMinSampleRate && info.samplerate <= kMaxSampleRate))
            input.error = name + " has a sample rate of " + juce::String (info.samplerate) + " Hz; 8000 to 384000 Hz are supported";
        else if (! isCompressed (major) && headerPromisesMoreThanTheFileHolds (opened))
            input.error = name + " is truncated: its header promises more audio than the file holds";
        if (input.error.isNotEmpty())
            return input;

        // The header's count holds for uncompressed files; for compressed ones the count of frames
        // actually decoded replaces it.
        juce::int64 length = info.frames;
        if (isCompressed (major))
        {
            length = countDecodedFrames (opened, info.channels);
            if (length < 0)
            {
                input.error = name + " is damaged: its audio cannot be decoded to the end";
                return input;
            }
            if (major == SF_FORMAT_FLAC && length < info.frames)
            {
                input.error = name + " is truncated: its header promises more audio than the file holds";
                return input;
            }
            // For MP3 a different count in either direction is only a warning, and the reader goes
            // by the decoded count.
            if (major == SF_FORMAT_MPEG && length != info.frames)
                input.warning = name + " decodes to " + juce::String (length) + " samples where its header gives "
                                + juce::String (info.frames) + " (damaged frames are skipped or concealed)";
        }
        if (length <= 0)
        {
            input.error = name + " holds no audio";
            return input;
        }

        // After release() the guard no longer closes the file; the reader's destructor does.
        input.reader = std::make_unique<SoundFileReader> (guard.release(), info, length, std::move (source));
        return input;
    }
}

InputFile openInputFile (const juce::File& file)
{
    // Checked first, because a path that sf_open() cannot open would be reported as not being an
    // audio file.
    if (! file.existsAsFile())
    {
        InputFile missing;
        missing.error = quotedPath (file) + (file.isDirectory() ? " is a folder" : " does not exist");
        return missing;
    }

    SF_INFO info {};
    SNDFILE* opened = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    auto input = checkOpenedFile (opened, info, quotedPath (file), nullptr);
    // Metadata is read by path and only for a file that was accepted; openInputData() has no path
    // and leaves this field alone.
    if (input.error.isEmpty())
        input.metadata = readAudioMetadata (file.getFullPathName().toStdString());
    return input;
}

InputFile openInputData (juce::MemoryBlock bytes, const juce::String& name)
{
    // Made on the heap because libsndfile keeps the address: moving the unique_ptr on into the
    // reader leaves the object itself where it is.
    auto source = std::make_unique<MemorySource>();
    source->bytes = std::move (bytes);
    auto io = MemorySource::io();
    SF_INFO info {};
    SNDFILE* opened = sf_open_virtual (&io, SFM_READ, &info, source.get());
    return checkOpenedFile (opened, info, name, std::move (source));
}
