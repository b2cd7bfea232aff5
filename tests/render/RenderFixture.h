/*
 * Gives each test its own folder, writes input files into it, runs the command-line renderer there
 * through the shell, and decodes what it wrote. Input goes in through writeWav or writeCompressed,
 * render captures the exit code and both output streams, and read loads the result with
 * libsndfile. processInHost computes the same processing in memory, so that identical can compare
 * the two sample by sample.
 */
#pragma once

#include "ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

// A scratch folder, audio files in it, and the real nimbra-render executable.
class RenderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the directory itself is made by the next call.
        folder = juce::File::createTempFile ("nimbra-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Only builds a path. Since render changes into this folder first, a bare name among its
    // arguments means the same file.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    static juce::AudioBuffer<float> toBuffer (const std::vector<std::vector<float>>& channels)
    {
        // The first channel sets the length, so there must be at least one channel and the others
        // must be no shorter.
        juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), static_cast<int> (channels[0].size()));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, channels[static_cast<size_t> (c)].data(), buffer.getNumSamples());
        return buffer;
    }

    static void writeWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
    {
        // A FileOutputStream on an existing file appends to it, so an earlier file of that name
        // has to go first.
        target.deleteFile();
        juce::WavAudioFormat wav;
        // The writer owns the stream and finishes the file when it is destroyed at the end of this
        // function. At the default 32 bits JUCE writes floating point, so NaN and infinity reach
        // the file as well.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (target), rate, static_cast<unsigned> (audio.getNumChannels()), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    struct Loaded
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        int bits = 0;
        bool floatingPoint = false;
        int majorFormat = 0;
    };

    // Any file libsndfile reads, decoded to its end.
    static Loaded read (const juce::File& source)
    {
        Loaded loaded;
        SF_INFO info {};
        SNDFILE* file = sf_open (source.getFullPathName().toRawUTF8(), SFM_READ, &info);
        // A file that won't open gives the defaults: no channels, rate 0 and 0 bits.
        if (file == nullptr)
            return loaded;
        std::vector<float> interleaved;
        std::vector<float> chunk (static_cast<size_t> (4096 * info.channels));
        // libsndfile counts frames here, so got is multiplied by the channel count. Reading goes
        // on until nothing more comes, and the length is taken from what was decoded, not from the
        // header.
        for (sf_count_t got; (got = sf_readf_float (file, chunk.data(), 4096)) > 0;)
            interleaved.insert (interleaved.end(), chunk.begin(), chunk.begin() + got * info.channels);
        sf_close (file);

        const int frames = static_cast<int> (interleaved.size()) / info.channels;
        loaded.audio.setSize (info.channels, frames);
        for (int c = 0; c < info.channels; ++c)
            for (int s = 0; s < frames; ++s)
                loaded.audio.setSample (c, s, interleaved[static_cast<size_t> (s * info.channels + c)]);
        loaded.rate = info.samplerate;
        const int sub = info.format & SF_FORMAT_SUBMASK;
        // Anything but 16-bit or 24-bit PCM is given as 32, compressed formats included;
        // floatingPoint tells true float files apart.
        loaded.bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 32;
        loaded.floatingPoint = sub == SF_FORMAT_FLOAT;
        loaded.majorFormat = info.format & SF_FORMAT_TYPEMASK;
        return loaded;
    }

    // An MP3 or Ogg Opus input, encoded by libsndfile (through LAME or libopus).
    static void writeCompressed (const juce::File& target, const juce::AudioBuffer<float>& audio, double rate, int format)
    {
        SF_INFO info {};
        info.samplerate = static_cast<int> (rate);
        info.channels = audio.getNumChannels();
        info.format = format;
        SNDFILE* file = sf_open (target.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        // No handle exists after a failed open, and sf_strerror (nullptr) gives the reason for
        // that failure.
        ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
        std::vector<float> interleaved (static_cast<size_t> (audio.getNumSamples() * info.channels));
        for (int c = 0; c < info.channels; ++c)
            for (int s = 0; s < audio.getNumSamples(); ++s)
                interleaved[static_cast<size_t> (s * info.channels + c)] = audio.getSample (c, s);
        EXPECT_EQ (sf_writef_float (file, interleaved.data(), audio.getNumSamples()), audio.getNumSamples());
        sf_close (file);
    }

    // The plug-in run as a host would, in 512-sample blocks, with its output
    // moved back by the latency: what a render must equal bit for bit.
    static juce::AudioBuffer<float> processInHost (const juce::AudioBuffer<float>& input, double rate,
                                            const std::function<void (ProcessorHarness&)>& configure = {}, int blockSize = 512)
    {
        const int channels = input.getNumChannels(), length = input.getNumSamples();
        ProcessorHarness host (channels);
        // Settings go in before prepare, and the latency is read after it, so that it belongs to
        // the configured processor at this rate.
        if (configure)
            configure (host);
        host.prepare (rate, blockSize);
        const int latency = host.processor->getLatencySamples();

        // The input is followed by latency zeros that push its last samples out of the processor.
        // With a length of 1000 and a latency of 100, 1100 samples go in and outputs 100 to 1099
        // are kept.
        std::vector<std::vector<float>> padded (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length + latency)));
        for (int c = 0; c < channels; ++c)
            std::copy (input.getReadPointer (c), input.getReadPointer (c) + length, padded[static_cast<size_t> (c)].begin());
        const auto processed = host.process (padded, { blockSize });

        juce::AudioBuffer<float> output (channels, length);
        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, 0, processed[static_cast<size_t> (c)].data() + latency, length);
        return output;
    }

    static bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        // Compares bits, not values: 0.0 and -0.0 differ, while NaNs with the same bits match.
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
                return false;
        return true;
    }

    static juce::var parseJson (const std::string& text)
    {
        return juce::JSON::parse (juce::String (text));
    }

    struct Run
    {
        int exitCode = -1;
        std::string out;
        std::string err;
    };

    // Runs the built executable in the scratch folder, after the shell commands
    // in prelude; with -y (outputs replaced) unless a test turns that off.
    Run render (const juce::StringArray& arguments, const juce::String& prelude = {}) const
    {
        // The prelude stands directly before the executable, so a full command in it must bring
        // its own separator, such as a trailing &&. A failed cd stops the run before anything is
        // written elsewhere.
        juce::String commandLine = "cd " + quote (folder.getFullPathName()) + " && " + prelude + " " + quote (NIMBRA_RENDER_EXECUTABLE);
        if (replaceOutputs)
            commandLine << " -y";
        for (const auto& argument : arguments)
            commandLine << " " << quote (argument);
        const auto outFile = folder.getChildFile (".stdout"), errFile = folder.getChildFile (".stderr");
        // The redirections bind to the renderer alone; output from commands in the prelude is not
        // captured.
        commandLine << " > " << quote (outFile.getFullPathName()) << " 2> " << quote (errFile.getFullPathName());

        Run run;
        const int status = std::system (commandLine.toRawUTF8());
        // std::system returns a wait status, not the exit code. If the shell did not exit
        // normally, the code stays -1, which no normal exit can give.
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        run.out = outFile.loadFileAsString().toStdString();
        run.err = errFile.loadFileAsString().toStdString();
        outFile.deleteFile();
        errFile.deleteFile();
        return run;
    }

    static juce::String quote (const juce::String& text)
    {
        // A single quote closes the string, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'. Everything else reaches the program literally, spaces and wildcards included.
        return "'" + text.replace ("'", "'\\''") + "'";
    }

    juce::File folder;
    // Read at each render, so a test can clear it between two runs to see how an existing output
    // is treated.
    bool replaceOutputs = true;
};
