/*
 * Runs a reader's audio through a freshly created processor and passes the result to a sink. The
 * processor is configured and prepared first, because its latency and settings are read only after
 * that. Two counters then drive the loop: read follows the input, emitted follows the output, and
 * the loop ends when emitted reaches the input's length. An error or a stop leaves the loop early,
 * when the sink may already have received audio.
 */
#include "OfflineRenderer.h"

#include "processor/PluginProcessor.h"

OfflineRenderer::OfflineRenderer (PluginSetup setupToUse, int blockSizeToUse)
    : setup (std::move (setupToUse)), blockSize (blockSizeToUse)
{
}

OfflineRenderer::Result OfflineRenderer::render (juce::AudioFormatReader& reader, const Sink& sink, const Progress& progress,
                                                 const std::atomic<bool>* stop) const
{
    Result result;
    const int channels = static_cast<int> (reader.numChannels);
    const double sampleRate = reader.sampleRate;

    KRNimbraAudioProcessor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
    {
        result.error = "the plug-in does not take " + juce::String (channels) + " channels";
        return result;
    }

    // Parameters first, so that prepare already builds the chain for them.
    if (result.error = setup.applyTo (processor); result.error.isNotEmpty())
        return result;

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    result.latencySamples = processor.getLatencySamples();
    result.settings = RenderSettings::of (processor, setup);

    const juce::int64 total = reader.lengthInSamples;
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    // For 1000 samples, blocks of 512 and a latency of 100, the blocks yield 412, 512 and 76
    // samples; the third is fed only silence and pushes out the delayed end.
    juce::int64 read = 0, emitted = 0, toSkip = result.latencySamples;

    while (emitted < total)
    {
        if (stop != nullptr && stop->load())
        {
            result.error = "interrupted";
            break;
        }

        // The unread part of a short last block, and each block after it, must be silence.
        block.clear();
        const int fromFile = static_cast<int> (std::min<juce::int64> (blockSize, total - read));
        if (fromFile > 0)
        {
            if (! reader.read (&block, 0, fromFile, read, true, channels > 1))
            {
                result.error = "the input could not be read past sample " + juce::String (read);
                // Breaking rather than returning lets releaseResources still run.
                break;
            }
            read += fromFile;
        }

        processor.processBlock (block, midi);
        result.maxGainReductionDb = std::max (result.maxGainReductionDb, processor.meters.gainReductionDb[0].load());

        // Latency may exceed a block: 1000 samples are dropped as 512 and then 488.
        const int skip = static_cast<int> (std::min<juce::int64> (toSkip, blockSize));
        toSkip -= skip;
        const int usable = static_cast<int> (std::min<juce::int64> (blockSize - skip, total - emitted));
        if (usable > 0)
        {
            // The sink gets its samples from index 0, so the usable ones move to the front.
            // std::copy permits this overlap because the destination begins before the source.
            if (skip > 0)
                for (int c = 0; c < channels; ++c)
                {
                    float* samples = block.getWritePointer (c);
                    std::copy (samples + skip, samples + skip + usable, samples);
                }
            sink (block, usable);
            emitted += usable;
            if (progress)
                progress (static_cast<double> (emitted) / static_cast<double> (total));
        }
    }

    processor.releaseResources();
    return result;
}
