#include "AudioFiles.h"

#include "QuotedPath.h"

namespace
{
    constexpr double kMinSampleRate = 8000.0;
    constexpr double kMaxSampleRate = 384000.0;

    std::unique_ptr<juce::AudioFormat> formatForType (const juce::File& file)
    {
        if (file.hasFileExtension ("wav;wave"))
            return std::make_unique<juce::WavAudioFormat>();
        if (file.hasFileExtension ("aif;aiff"))
            return std::make_unique<juce::AiffAudioFormat>();
        return nullptr;
    }

    int bitsFor (SampleFormat format)
    {
        switch (format)
        {
            case SampleFormat::Float32: return 32;
            case SampleFormat::Pcm24: return 24;
            case SampleFormat::Pcm16: return 16;
        }
        return 32;
    }
}

InputFile openInputFile (const juce::File& file)
{
    InputFile input;
    if (! file.existsAsFile())
    {
        input.error = quotedPath (file) + (file.isDirectory() ? " is a folder" : " does not exist");
        return input;
    }

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    input.reader.reset (formats.createReaderFor (file));
    if (input.reader == nullptr)
        input.error = quotedPath (file) + " is not a WAV or AIFF audio file";
    else if (input.reader->numChannels < 1 || input.reader->numChannels > 2)
        input.error = quotedPath (file) + " has " + juce::String (input.reader->numChannels) + " channels; only mono and stereo are supported";
    else if (! (input.reader->sampleRate >= kMinSampleRate && input.reader->sampleRate <= kMaxSampleRate))
        input.error = quotedPath (file) + " has a sample rate of " + juce::String (input.reader->sampleRate) + " Hz; 8000 to 384000 Hz are supported";

    else if (const auto bytes = input.reader->lengthInSamples * input.reader->numChannels * input.reader->bitsPerSample / 8;
             file.getSize() < bytes)
        // JUCE's readers would hand out silence for the missing part.
        input.error = quotedPath (file) + " is truncated: its header promises more audio than the file holds";

    if (input.error.isNotEmpty())
        input.reader.reset();
    return input;
}

juce::String checkOutputType (const juce::File& target, SampleFormat format)
{
    if (target.hasFileExtension ("flac"))
        return quotedPath (target) + ": FLAC output is not available in this build; use .wav or .aiff";
    const auto type = formatForType (target);
    if (type == nullptr)
        return quotedPath (target) + ": the output must be a .wav or .aiff file";
    if (! type->getPossibleBitDepths().contains (bitsFor (format)))
        return quotedPath (target) + ": " + type->getFormatName() + " cannot hold 32-bit float; use --format 24 or 16";
    return {};
}

SampleFormat defaultSampleFormatFor (const juce::File& target)
{
    return target.hasFileExtension ("aif;aiff") ? SampleFormat::Pcm24 : SampleFormat::Float32;
}

OutputFile::OutputFile (const juce::File& target, SampleFormat formatToUse)
    : temporary (target, juce::TemporaryFile::useHiddenFile), format (formatToUse)
{
}

std::unique_ptr<OutputFile> OutputFile::create (const juce::File& target, double sampleRate, int numChannels,
                                                SampleFormat format, juce::String& error)
{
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
    auto stream = std::make_unique<juce::FileOutputStream> (output->temporary.getFile());
    if (stream->failedToOpen())
    {
        error = quotedPath (target) + " cannot be written: " + stream->getStatus().getErrorMessage();
        return nullptr;
    }
    output->stream = stream.get();

    const auto type = formatForType (target);
    output->writer.reset (type->createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (numChannels),
                                                 bitsFor (format), {}, 0));
    if (output->writer == nullptr)
    {
        error = quotedPath (target) + " cannot be written in this format";
        return nullptr;
    }
    stream.release(); // the writer owns it now
    output->dithered.setSize (numChannels, 0);
    return output;
}

bool OutputFile::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    if (format != SampleFormat::Pcm16)
        return writer->writeFromAudioSampleBuffer (block, 0, numSamples);

    constexpr float step = 1.0f / 32768.0f;
    dithered.setSize (block.getNumChannels(), numSamples, false, false, true);
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        const float* in = block.getReadPointer (c);
        float* out = dithered.getWritePointer (c);
        for (int s = 0; s < numSamples; ++s)
            out[s] = in[s] + (ditherNoise.nextFloat() - ditherNoise.nextFloat()) * step;
    }
    return writer->writeFromAudioSampleBuffer (dithered, 0, numSamples);
}

juce::String OutputFile::commit()
{
    // The buffered audio goes out and is synced here; only a file whose audio
    // fully reached the disk replaces the target. Closing rewrites the header
    // in place.
    stream->flush();
    const bool flushed = stream->getStatus().wasOk();
    writer.reset();
    if (! flushed)
        return quotedPath (temporary.getTargetFile()) + " could not be written completely (disk full?)";
    if (! temporary.overwriteTargetFileWithTemporary())
        return quotedPath (temporary.getTargetFile()) + " could not be replaced";
    return {};
}
