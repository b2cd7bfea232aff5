/*
 * Reads and writes audio files through libsndfile. Input from disk or from memory goes through the
 * same checks, and what passes is wrapped in a JUCE reader that owns the open handle and delivers
 * float samples. Output is started by create, which opens a temporary file next to the target,
 * then filled by write, which interleaves each block and converts it to the sample format. The
 * count of frames written links write to finish, which compares it with what the closed file
 * holds. Commit runs finish first and moves the file over the target only if that succeeded.
 */
#include "AudioFiles.h"

#include "QuotedPath.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{
    // The error text in checkOpenedFile spells out both limits, so they have to change together.
    constexpr double kMinSampleRate = 8000.0;
    constexpr double kMaxSampleRate = 384000.0;
    // Frames asked of libsndfile at a time, which bounds the scratch buffers: 8192 floats for
    // stereo.
    constexpr sf_count_t kChunkFrames = 4096;

    // Goes by the extension alone, in upper or lower case. Zero means a type that cannot be
    // written, which checkOutputType turns into an error.
    int majorFormatFor (const juce::File& file)
    {
        if (file.hasFileExtension ("wav;wave"))
            return SF_FORMAT_WAV;
        if (file.hasFileExtension ("aif;aiff"))
            return SF_FORMAT_AIFF;
        if (file.hasFileExtension ("flac"))
            return SF_FORMAT_FLAC;
        return 0;
    }

    int subFormatFor (SampleFormat format)
    {
        switch (format)
        {
            case SampleFormat::Float32: return SF_FORMAT_FLOAT;
            case SampleFormat::Pcm24: return SF_FORMAT_PCM_24;
            case SampleFormat::Pcm16: return SF_FORMAT_PCM_16;
        }
        return SF_FORMAT_FLOAT;
    }

    // The width that the reader reports to its callers; samples are delivered as 32-bit float
    // whatever it says. A FLAC file has a PCM subformat, so a 24-bit one gives 24.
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

    // These types are decoded from start to end on opening, because the size of the file does not
    // show whether all their audio is there. The others are judged by their header and
    // libsndfile's log.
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
            const auto trimmed = line.trim();
            // "data" is the audio chunk of a WAV, "SSND" that of an AIFF. The test depends on the
            // wording of libsndfile's log, so it needs checking when the library is updated.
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

        static MemorySource& of (void* user) { return *static_cast<MemorySource*> (user); }
        sf_count_t size() const { return static_cast<sf_count_t> (bytes.getSize()); }

        // The lambdas capture nothing, so they convert to the plain function pointers libsndfile
        // wants. Their state arrives through the user pointer given to sf_open_virtual.
        static SF_VIRTUAL_IO io()
        {
            SF_VIRTUAL_IO io {};
            io.get_filelen = [] (void* user) { return of (user).size(); };
            io.seek = [] (sf_count_t offset, int whence, void* user) {
                auto& source = of (user);
                // With 100 bytes, an offset of -20 from SEEK_END gives 80. The base is never
                // negative, as neither the size nor a position accepted below can be.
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
                // 150 the difference is -50 and the result 0. A negative count is raised to zero
                // because clamp needs its upper bound to be no lower than its lower one.
                const auto n = std::clamp<sf_count_t> (source.size() - source.position, 0, std::max<sf_count_t> (count, 0));
                if (n > 0)
                    std::memcpy (destination, static_cast<const char*> (source.bytes.getData()) + source.position, static_cast<size_t> (n));
                source.position += n;
                return n;
            };
            // The source is opened for reading only; the table still gets a function that accepts
            // nothing.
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
        // The base class gets no stream, as libsndfile does the reading. The length is passed
        // apart from info because for compressed files it is the decoded count, which can differ
        // from the header's.
        SoundFileReader (SNDFILE* fileToRead, const SF_INFO& info, juce::int64 length, std::unique_ptr<MemorySource> memory)
            : juce::AudioFormatReader (nullptr, "libsndfile"), source (std::move (memory)), file (fileToRead)
        {
            sampleRate = info.samplerate;
            numChannels = static_cast<unsigned> (info.channels);
            lengthInSamples = length;
            bitsPerSample = static_cast<unsigned> (bitsFor (info.format & SF_FORMAT_SUBMASK));
            // Tells callers that the int pointers given to readSamples point to floats, which is
            // why that method casts them.
            usesFloatingPointData = true;
        }

        ~SoundFileReader() override { sf_close (file); }

        bool readSamples (int* const* dest, int numDest, int destOffset, juce::int64 start, int numSamples) override
        {
            const int channels = static_cast<int> (numChannels);
            // Frames of the request that lie within the file. With a length of 1000, a request for
            // 512 from 900 has 100 available and the other 412 become silence; a start past the
            // end gives zero available and silence throughout.
            const auto available = static_cast<int> (juce::jlimit<juce::int64> (0, numSamples, lengthInSamples - start));
            // Seeks only when the request does not continue where the last one ended.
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
                // The length was settled on opening, so fewer frames than asked for is a failure
                // here and not the end of the file.
                if (got != n || sf_error (file) != SF_ERR_NO_ERROR)
                {
                    // Where libsndfile stands is now unknown. No frame has the number -1, so the
                    // next read within the file seeks first.
                    position = -1;
                    return false;
                }
                position += n;
                for (int c = 0; c < numDest; ++c)
                    if (dest[c] != nullptr)
                    {
                        auto* out = reinterpret_cast<float*> (dest[c]) + destOffset + done;
                        // Destinations beyond the file's channels repeat its last one: a mono file
                        // read into two channels puts channel 0 in both.
                        const int from = std::min (c, channels - 1);
                        for (int s = 0; s < n; ++s)
                            out[s] = interleaved[static_cast<size_t> (s * channels + from)];
                    }
                done += n;
            }

            // Clears what lies past the end, so that the caller gets no stale samples. Channels
            // passed as null are skipped, as above.
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    std::fill_n (reinterpret_cast<float*> (dest[c]) + destOffset + available, numSamples - available, 0.0f);
            return true;
        }

    private:
        // Closed (in the destructor's body) before the memory it reads from goes.
        std::unique_ptr<MemorySource> source;
        SNDFILE* file;
        // The frame that the next sf_readf_float returns, or -1 after a failed read.
        juce::int64 position = 0;
        // Kept between calls so that its memory is reused.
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
        // The loop also ends when a read fails and returns nothing, so the error is looked at once
        // more, and then the log for errors that no read returned. The rewind is needed because
        // SoundFileReader starts out assuming that the file stands at frame 0.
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
        // The first check that fails gives the message. The channel count is settled here before
        // countDecodedFrames sizes its buffer by it.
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

        // For uncompressed files the header's count stands, as the log check above has passed.
        juce::int64 length = info.frames;
        if (isCompressed (major))
        {
            length = countDecodedFrames (opened, info.channels);
            if (length < 0)
            {
                input.error = name + " is damaged: its audio cannot be decoded to the end";
                return input;
            }
            // If the header gives 48000 frames and 40000 decode without an error, a FLAC file is
            // refused, while an MP3 is taken with a length of 40000 and a warning.
            if (major == SF_FORMAT_FLAC && length < info.frames)
            {
                input.error = name + " is truncated: its header promises more audio than the file holds";
                return input;
            }
            if (major == SF_FORMAT_MPEG && length != info.frames)
                input.warning = name + " decodes to " + juce::String (length) + " samples where its header gives "
                                + juce::String (info.frames) + " (damaged frames are skipped or concealed)";
        }
        // Catches files whose header is sound but which have no frames.
        if (length <= 0)
        {
            input.error = name + " holds no audio";
            return input;
        }

        // The guard lets go of the handle as the reader takes it over, so that it is closed once.
        input.reader = std::make_unique<SoundFileReader> (guard.release(), info, length, std::move (source));
        return input;
    }
}

InputFile openInputFile (const juce::File& file)
{
    // Tested first so that a missing file or a folder gets its own message; otherwise the failed
    // open would be reported as not being audio.
    if (! file.existsAsFile())
        return { nullptr, quotedPath (file) + (file.isDirectory() ? " is a folder" : " does not exist"), {} };

    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info {};
    SNDFILE* opened = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    return checkOpenedFile (opened, info, quotedPath (file), nullptr);
}

InputFile openInputData (juce::MemoryBlock bytes, const juce::String& name)
{
    auto source = std::make_unique<MemorySource>();
    source->bytes = std::move (bytes);
    auto io = MemorySource::io();
    SF_INFO info {};
    // libsndfile keeps this raw pointer while the file is open. Moving the unique_ptr on to the
    // reader changes the owner and not the address, so the pointer stays valid.
    SNDFILE* opened = sf_open_virtual (&io, SFM_READ, &info, source.get());
    return checkOpenedFile (opened, info, name, std::move (source));
}

// The .wave and .aif extensions pass as well. Float is taken for WAV only.
juce::String checkOutputType (const juce::File& target, SampleFormat format)
{
    const int major = majorFormatFor (target);
    if (major == 0)
        return quotedPath (target) + ": the output must be a .wav, .aiff or .flac file";
    if (format == SampleFormat::Float32 && major != SF_FORMAT_WAV)
        return quotedPath (target) + ": " + (major == SF_FORMAT_FLAC ? "FLAC" : "AIFF") + " cannot hold 32-bit float; use --format 24 or 16";
    return {};
}

SampleFormat defaultSampleFormatFor (const juce::File& target)
{
    return majorFormatFor (target) == SF_FORMAT_WAV ? SampleFormat::Float32 : SampleFormat::Pcm24;
}

// Closes the handle of an output that is dropped before finish; finish sets it to null so that it
// is not closed twice.
struct OutputFile::SoundFile
{
    SNDFILE* handle = nullptr;
    ~SoundFile()
    {
        if (handle != nullptr)
            sf_close (handle);
    }
};

OutputFile::OutputFile (const juce::File& target, SampleFormat formatToUse)
    : temporary (target, juce::TemporaryFile::useHiddenFile), file (std::make_unique<SoundFile>()), format (formatToUse)
{
}

// Defined here because SoundFile is complete only in this file, and the unique_ptr needs the
// complete type to delete it.
OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::create (const juce::File& target, double sampleRate, int numChannels,
                                                SampleFormat format, juce::String& error)
{
    // libsndfile's error for a file that did not open, and the temporary
    // file's random name, are shared by every thread.
    static std::mutex creating;
    const std::lock_guard<std::mutex> lock (creating);
    // The assignment also clears any old message in error when the type is fine.
    if (error = checkOutputType (target, format); error.isNotEmpty())
        return nullptr;
    if (target.isDirectory())
    {
        error = quotedPath (target) + " is a folder";
        return nullptr;
    }
    if (! target.getParentDirectory().isDirectory())
    {
        error = "the folder of " + quotedPath (target) + " does not exist";
        return nullptr;
    }

    // Plain new, because make_unique cannot reach the private constructor. From here on a failed
    // return drops the object and its temporary file with it.
    std::unique_ptr<OutputFile> output (new OutputFile (target, format));
    SF_INFO info {};
    info.samplerate = static_cast<int> (std::lround (sampleRate));
    info.channels = numChannels;
    info.format = majorFormatFor (target) | subFormatFor (format);
    // Asks libsndfile whether the type can hold this mix of sample format, channels and rate,
    // before a file is created.
    if (! sf_format_check (&info))
    {
        error = quotedPath (target) + " cannot be written in this format";
        return nullptr;
    }
    output->file->handle = sf_open (output->temporary.getFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (output->file->handle == nullptr)
    {
        error = quotedPath (target) + " cannot be written: " + sf_strerror (nullptr);
        return nullptr;
    }
    // Integer samples clip at full scale instead of wrapping round to the other sign.
    sf_command (output->file->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // By default libsndfile gives float WAV files a PEAK chunk with a time stamp in it, which
    // would make two equal renders differ in their bytes.
    sf_command (output->file->handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return output;
}

// The block must have as many channels as create was given, since libsndfile takes numSamples
// whole frames from the interleaved buffer, and must hold at least numSamples samples in each.
bool OutputFile::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    const int channels = block.getNumChannels();
    const auto count = static_cast<size_t> (numSamples * channels);
    if (format == SampleFormat::Float32)
    {
        interleaved.resize (count);
        for (int c = 0; c < channels; ++c)
        {
            const float* in = block.getReadPointer (c);
            for (int s = 0; s < numSamples; ++s)
                interleaved[static_cast<size_t> (s * channels + c)] = in[s];
        }
        return counted (sf_writef_float (file->handle, interleaved.data(), numSamples), numSamples);
    }

    // Quantised here rather than by libsndfile, whose FLAC writer scales float
    // samples differently from its WAV and AIFF writers: every type then holds
    // the same codes. Full scale clips instead of wrapping round.
    const bool sixteen = format == SampleFormat::Pcm16;
    const double scale = sixteen ? 32768.0 : 8388608.0;
    // libsndfile takes the top bits of a 32-bit integer, so codes are moved up to fill it. A
    // sample of 0.5 becomes 16384 * 65536 at 16 bits, leaving dither aside, and 4194304 * 256 at
    // 24 bits, both 1073741824.
    const int shift = sixteen ? 16 : 8;
    // The positive side has one code fewer: at 16 bits -1.0 gives -32768, while 1.0 would give
    // 32768 and is held at 32767.
    const double highest = scale - 1.0;
    const float step = static_cast<float> (1.0 / scale);
    quantised.resize (count);
    for (int c = 0; c < channels; ++c)
    {
        const float* in = block.getReadPointer (c);
        for (int s = 0; s < numSamples; ++s)
        {
            float sample = in[s];
            // The difference of two uniform values lies within one step either way, with small
            // values the most likely. It is added before rounding, so that the rounding error does
            // not follow the signal. 24-bit output goes without.
            if (sixteen)
                sample += (ditherNoise.nextFloat() - ditherNoise.nextFloat()) * step;
            // Limited after rounding, so that the product below fits an int: 8388607 * 256 is
            // under 2^31, and -8388608 * 256 is exactly the lowest int. It multiplies because
            // shifting a negative value left was undefined before C++20.
            const double code = juce::jlimit (-scale, highest, std::round (static_cast<double> (sample) * scale));
            quantised[static_cast<size_t> (s * channels + c)] = static_cast<int> (code) * (1 << shift);
        }
    }
    return counted (sf_writef_int (file->handle, quantised.data(), numSamples), numSamples);
}

// A negative count adds nothing to the total that finish compares with the file. A short write
// returns false, but the frames that did get out are counted.
bool OutputFile::counted (juce::int64 written, int asked)
{
    framesWritten += std::max<juce::int64> (written, 0);
    return written == asked;
}

juce::String OutputFile::finish()
{
    // Closing writes the header and the encoder's last frames, and libsndfile
    // does not report a failure there: the file is read back and synced, so
    // that only audio that fully reached the disk replaces the target.
    const bool closed = sf_close (file->handle) == 0;
    file->handle = nullptr;
    const auto path = temporary.getFile().getFullPathName();
    SF_INFO info {};
    SNDFILE* check = closed ? sf_open (path.toRawUTF8(), SFM_READ, &info) : nullptr;
    // A file that opens but holds a different number of frames than write counted is incomplete
    // too.
    bool complete = check != nullptr && info.frames == framesWritten;
    if (check != nullptr)
        sf_close (check);
    if (complete)
    {
        // fsync works on a read-only descriptor and flushes the file's data, whichever handle
        // wrote it.
        const int descriptor = open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        complete = descriptor >= 0 && fsync (descriptor) == 0;
        if (descriptor >= 0)
            close (descriptor);
    }
    // The message names the target, as the temporary file's name would mean nothing to the user.
    return complete ? juce::String() : quotedPath (temporary.getTargetFile()) + " could not be written completely (disk full?)";
}

// To be called only after finish has returned an empty string; it does not check the temporary
// file itself.
juce::String OutputFile::replaceTarget()
{
    if (! temporary.overwriteTargetFileWithTemporary())
        return quotedPath (temporary.getTargetFile()) + " could not be replaced";
    return {};
}

// If finish fails, the target is left as it was.
juce::String OutputFile::commit()
{
    if (auto error = finish(); error.isNotEmpty())
        return error;
    return replaceTarget();
}
