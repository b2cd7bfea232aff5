#pragma once

#include "ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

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
        folder = juce::File::createTempFile ("nimbra-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    static juce::AudioBuffer<float> toBuffer (const std::vector<std::vector<float>>& channels)
    {
        juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), static_cast<int> (channels[0].size()));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, channels[static_cast<size_t> (c)].data(), buffer.getNumSamples());
        return buffer;
    }

    static void writeWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
    {
        target.deleteFile();
        juce::WavAudioFormat wav;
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
    };

    static Loaded read (const juce::File& source)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
        Loaded loaded;
        if (reader == nullptr)
            return loaded;
        loaded.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&loaded.audio, 0, loaded.audio.getNumSamples(), 0, true, true);
        loaded.rate = reader->sampleRate;
        loaded.bits = static_cast<int> (reader->bitsPerSample);
        loaded.floatingPoint = reader->usesFloatingPointData;
        return loaded;
    }

    struct Run
    {
        int exitCode = -1;
        std::string out;
        std::string err;
    };

    // Runs the built executable in the scratch folder, after the shell commands in prelude.
    Run render (const juce::StringArray& arguments, const juce::String& prelude = {}) const
    {
        juce::String commandLine = "cd " + quote (folder.getFullPathName()) + " && " + prelude + " " + quote (NIMBRA_RENDER_EXECUTABLE);
        for (const auto& argument : arguments)
            commandLine << " " << quote (argument);
        const auto outFile = folder.getChildFile (".stdout"), errFile = folder.getChildFile (".stderr");
        commandLine << " > " << quote (outFile.getFullPathName()) << " 2> " << quote (errFile.getFullPathName());

        Run run;
        const int status = std::system (commandLine.toRawUTF8());
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        run.out = outFile.loadFileAsString().toStdString();
        run.err = errFile.loadFileAsString().toStdString();
        outFile.deleteFile();
        errFile.deleteFile();
        return run;
    }

    static juce::String quote (const juce::String& text)
    {
        return "'" + text.replace ("'", "'\\''") + "'";
    }

    juce::File folder;
};
