/*
 * Has the ffmpeg program measure a signal's true peak: the channels go into a temporary WAV file,
 * ffmpeg raises the level and meters it, and the readings it prints are parsed and scaled back
 * down. Each failed step returns no value, so a caller never mistakes a failure for a peak of
 * zero.
 */
#include "FfmpegTruePeak.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace quality
{
    namespace
    {
        // The filter prints its peak with three decimals; lifted by 60 dB first
        // (floating point, nothing clips) the reading keeps six.
        constexpr double kLift = 1000.0;

        // The first channel's length sizes the buffer, so there must be at least one channel and
        // none may be shorter than the first.
        bool writeFloatWav (const juce::File& file, const measures::Channels& channels, double rate)
        {
            const auto length = static_cast<int> (channels.front().size());
            juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), length);
            for (size_t c = 0; c < channels.size(); ++c)
                buffer.copyFrom (static_cast<int> (c), 0, channels[c].data(), length);

            auto stream = file.createOutputStream();
            if (stream == nullptr)
                return false;
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                stream.get(), rate, static_cast<unsigned int> (channels.size()), 32, {}, 0));
            if (writer == nullptr)
                return false;
            // The writer now owns the stream and will delete it; without the release it would be
            // deleted twice.
            stream.release();
            return writer->writeFromAudioSampleBuffer (buffer, 0, length);
        }
    }

    std::optional<double> ffmpegTruePeak (const measures::Channels& channels, double rate)
    {
        const juce::TemporaryFile temporary (".wav");
        if (! writeFloatWav (temporary.getFile(), channels, rate))
            return std::nullopt;

        juce::ChildProcess ffmpeg;
        const juce::StringArray command { "ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-i", temporary.getFile().getFullPathName(), "-af",
                                          "volume=60dB,ebur128=peak=true:metadata=1,ametadata=print:key=lavfi.r128.true_peak:file=-",
                                          "-f", "null", "-" };
        if (! ffmpeg.start (command, juce::ChildProcess::wantStdOut))
            return std::nullopt;
        // Read the pipe to its end before asking for the exit code, or a full pipe could leave
        // ffmpeg waiting.
        const auto output = ffmpeg.readAllProcessOutput();
        if (ffmpeg.getExitCode() != 0)
            return std::nullopt;

        // The peak so far, printed per frame: the largest is the file's.
        std::optional<double> peak;
        // A printed 891.251 becomes 0.891251; with no matching line the result stays empty.
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("lavfi.r128.true_peak="))
                peak = std::max (peak.value_or (0.0), line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue() / kLift);
        return peak;
    }
}
