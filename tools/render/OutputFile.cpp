/*
 * Writes audio through libsndfile into a temporary file and moves that over the target once it is
 * known to be complete. create checks the target, opens the temporary file and applies the
 * metadata, which has to precede the first write. write then appends blocks and counts the frames
 * that libsndfile accepted, and finish closes the file and compares its length with that count.
 * replaceTarget does not check this itself, so it belongs after a finish that returned an empty
 * string; commit runs the two in that order. Error messages name the target, not the temporary
 * file.
 */
#include "OutputFile.h"

#include "QuotedPath.h"

#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{
    // Zero stands for an extension that cannot be written; checkOutputType turns it into an error
    // before create combines the value with a sample format.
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

    // Why a file operation failed, in words rather than a library's text.
    juce::String reasonFor (int error)
    {
        switch (error)
        {
            case EACCES: case EPERM: return "permission denied";
            case EROFS: return "the file system is read-only";
            case ENOSPC: return "the disk is full";
            case EDQUOT: return "the disk quota is used up";
            case ENOENT: case ENOTDIR: return "its folder does not exist";
            case EISDIR: return "it is a folder";
            case ENAMETOOLONG: return "the name is too long";
            default: return "the system refused (error " + juce::String (error) + ")";
        }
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
}

juce::String checkOutputType (const juce::File& target, SampleFormat format)
{
    const int major = majorFormatFor (target);
    if (major == 0)
        return quotedPath (target) + ": the output must be a .wav, .aiff or .flac file";
    if (format == SampleFormat::Float32 && major != SF_FORMAT_WAV)
        return quotedPath (target) + ": " + (major == SF_FORMAT_FLAC ? "FLAC" : "AIFF") + " cannot hold 32-bit float; use --format 24 or 16";
    return {};
}

// An unsupported extension also gets Pcm24 here; checkOutputType is what rejects it.
SampleFormat defaultSampleFormatFor (const juce::File& target)
{
    return majorFormatFor (target) == SF_FORMAT_WAV ? SampleFormat::Float32 : SampleFormat::Pcm24;
}

// Owns the libsndfile handle, so that an early return or an abandoned render still closes it. It
// is declared after the temporary file in OutputFile and so is destroyed first: the handle closes
// before the temporary file is cleaned up.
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

// Defined here because the unique_ptr needs the complete SoundFile to delete it.
OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::create (const juce::File& target, double sampleRate, int numChannels,
                                                SampleFormat format, juce::String& error, const AudioMetadata* metadata)
{
    // libsndfile's error for a file that did not open, and the temporary
    // file's random name, are shared by every thread.
    static std::mutex creating;
    // Held until create returns, so files are opened one at a time, while writing to them
    // afterwards runs in parallel.
    const std::lock_guard<std::mutex> lock (creating);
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

    std::unique_ptr<OutputFile> output (new OutputFile (target, format));
    SF_INFO info {};
    // The header holds whole hertz, so a rate of 44099.9996 becomes 44100 instead of being cut to
    // 44099.
    info.samplerate = static_cast<int> (std::lround (sampleRate));
    info.channels = numChannels;
    info.format = majorFormatFor (target) | subFormatFor (format);
    if (! sf_format_check (&info))
    {
        error = quotedPath (target) + " cannot be written in this format";
        return nullptr;
    }
    // Cleared so that a value left by some earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    output->file->handle = sf_open (output->temporary.getFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (output->file->handle == nullptr)
    {
        error = quotedPath (target) + " cannot be written: " + (errno != 0 ? reasonFor (errno) : juce::String ("the file cannot be created"));
        return nullptr;
    }
    // Integer samples clip at full scale instead of wrapping round to the other sign.
    sf_command (output->file->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // A PEAK chunk carries a time stamp, which would make two otherwise identical renders differ.
    sf_command (output->file->handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (metadata != nullptr && ! metadata->empty())
    {
        // For a FLAC the comments are also kept for closeAndCheck, since the full set can only be
        // written once libsndfile has let go of the file.
        output->leftOut = applyAudioMetadata (output->file->handle, majorFormatFor (target), *metadata);
        if (majorFormatFor (target) == SF_FORMAT_FLAC)
            output->flacComments.comments = metadata->comments;
    }
    return output;
}

// Float output leaves the block as it was; integer output overwrites it with the quantised
// samples. Returns false when fewer frames were accepted than asked for.
bool OutputFile::write (juce::AudioBuffer<float>& block, int numSamples)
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
    // At 16 bits, 0.5 becomes code 16384, while 1.0 would be 32768 and is limited to 32767; -1.0
    // fits exactly as -32768.
    const double scale = sixteen ? 32768.0 : 8388608.0;
    const int shift = sixteen ? 16 : 8;
    const double highest = scale - 1.0;
    const float step = static_cast<float> (1.0 / scale);
    quantised.resize (count);
    for (int c = 0; c < channels; ++c)
    {
        float* samples = block.getWritePointer (c);
        for (int s = 0; s < numSamples; ++s)
        {
            float sample = samples[s];
            // The difference of two uniform draws lies between -1 and 1 step, centred on zero. It
            // has to be added before rounding. Draws run through one channel's whole block before
            // the next channel's, so with several channels the block size decides which sample
            // gets which noise.
            if (sixteen)
                sample += (ditherNoise.nextFloat() - ditherNoise.nextFloat()) * step;
            const double code = juce::jlimit (-scale, highest, std::round (static_cast<double> (sample) * scale));
            // libsndfile takes the upper bits of a full-range int, so the code moves up by the
            // unused bits: 16384 * 65536 = 1073741824 is half of full scale. The lowest code gives
            // exactly -2^31, which still fits.
            quantised[static_cast<size_t> (s * channels + c)] = static_cast<int> (code) * (1 << shift);
            // A float represents every 16-bit and 24-bit code divided by its scale exactly, so the
            // block matches the file without further rounding.
            samples[s] = static_cast<float> (code / scale);
        }
    }
    return counted (sf_writef_int (file->handle, quantised.data(), numSamples), numSamples);
}

// A negative count adds nothing, and a short write still adds the frames that did get in, so the
// total stays comparable with the file's length.
bool OutputFile::counted (juce::int64 written, int asked)
{
    framesWritten += std::max<juce::int64> (written, 0);
    return written == asked;
}

juce::String OutputFile::finish()
{
    // The result is kept because closing can happen only once: the handle is null afterwards.
    if (! finishError)
        finishError = closeAndCheck();
    return *finishError;
}

juce::String OutputFile::closeAndCheck()
{
    // Closing writes the header and the encoder's last frames, and libsndfile
    // does not report a failure there: the file is read back and synced, so
    // that only audio that fully reached the disk replaces the target.
    const bool closed = sf_close (file->handle) == 0;
    // Keeps SoundFile's destructor from closing the handle a second time.
    file->handle = nullptr;
    const auto path = temporary.getFile().getFullPathName();
    // The tags go in before the length check and the sync, so both cover the file in its final
    // form. The list is empty for WAV and AIFF, which skip this step.
    if (closed && ! flacComments.comments.empty())
        if (const auto error = writeFlacComments (path.toStdString(), flacComments); ! error.empty())
            return quotedPath (temporary.getTargetFile()) + ": its tags could not be written (" + juce::String (error) + ")";
    SF_INFO info {};
    SNDFILE* check = closed ? sf_open (path.toRawUTF8(), SFM_READ, &info) : nullptr;
    // If 48000 frames were counted but the reopened file reports 47000, it is incomplete.
    bool complete = check != nullptr && info.frames == framesWritten;
    if (check != nullptr)
        sf_close (check);
    if (complete)
    {
        // fsync acts on the file rather than on one descriptor's writes, so a fresh read-only
        // descriptor serves although libsndfile's own is already closed.
        const int descriptor = open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        complete = descriptor >= 0 && fsync (descriptor) == 0;
        if (descriptor >= 0)
            close (descriptor);
    }
    return complete ? juce::String() : quotedPath (temporary.getTargetFile()) + " could not be written completely (disk full?)";
}

juce::String OutputFile::replaceTarget()
{
    errno = 0;
    if (! temporary.overwriteTargetFileWithTemporary())
        return quotedPath (temporary.getTargetFile()) + " could not be replaced: " + (errno != 0 ? reasonFor (errno) : juce::String ("the file cannot be moved into place"));
    return {};
}

juce::String OutputFile::commit()
{
    // After a failed finish the rename is not attempted, so an existing target stays as it was.
    if (auto error = finish(); error.isNotEmpty())
        return error;
    return replaceTarget();
}
