#include "AudioFiles.h"

namespace
{
    constexpr double kMinSampleRate = 8000.0;
    constexpr double kMaxSampleRate = 384000.0;

    juce::String quoted (const juce::File& file)
    {
        return "\"" + file.getFullPathName() + "\"";
    }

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
        input.error = quoted (file) + (file.isDirectory() ? " is a folder" : " does not exist");
        return input;
    }

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    input.reader.reset (formats.createReaderFor (file));
    if (input.reader == nullptr)
        input.error = quoted (file) + " is not a WAV or AIFF audio file";
    else if (input.reader->numChannels < 1 || input.reader->numChannels > 2)
        input.error = quoted (file) + " has " + juce::String (input.reader->numChannels) + " channels; only mono and stereo are supported";
    else if (! (input.reader->sampleRate >= kMinSampleRate && input.reader->sampleRate <= kMaxSampleRate))
        input.error = quoted (file) + " has a sample rate of " + juce::String (input.reader->sampleRate) + " Hz; 8000 to 384000 Hz are supported";

    if (input.error.isNotEmpty())
        input.reader.reset();
    return input;
}

juce::String checkOutputType (const juce::File& target, SampleFormat format)
{
    if (target.hasFileExtension ("flac"))
        return quoted (target) + ": FLAC output is not available in this build; use .wav or .aiff";
    const auto type = formatForType (target);
    if (type == nullptr)
        return quoted (target) + ": the output must be a .wav or .aiff file";
    if (! type->getPossibleBitDepths().contains (bitsFor (format)))
        return quoted (target) + ": " + type->getFormatName() + " cannot hold 32-bit float; use --format 24 or 16";
    return {};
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
        error = quoted (target) + " is a folder";
        return nullptr;
    }
    if (! target.getParentDirectory().isDirectory())
    {
        error = "the folder of " + quoted (target) + " does not exist";
        return nullptr;
    }

    std::unique_ptr<OutputFile> output (new OutputFile (target, format));
    auto stream = std::make_unique<juce::FileOutputStream> (output->temporary.getFile());
    if (stream->failedToOpen())
    {
        error = quoted (target) + " cannot be written: " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    const auto type = formatForType (target);
    output->writer.reset (type->createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (numChannels),
                                                 bitsFor (format), {}, 0));
    if (output->writer == nullptr)
    {
        error = quoted (target) + " cannot be written in this format";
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
    writer.reset(); // writes the header and closes the file
    if (! temporary.overwriteTargetFileWithTemporary())
        return quoted (temporary.getTargetFile()) + " could not be replaced";
    return {};
}
