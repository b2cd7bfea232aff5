#include "QualityRender.h"

#include "OfflineRenderer.h"
#include "state/Parameters.h"

#include <cstdio>
#include <cstdlib>

namespace quality
{
    namespace
    {
        // An in-memory file for the renderer.
        class ChannelsReader : public juce::AudioFormatReader
        {
        public:
            ChannelsReader (const Channels& sourceToUse, double rate)
                : juce::AudioFormatReader (nullptr, "memory"), source (sourceToUse)
            {
                sampleRate = rate;
                bitsPerSample = 32;
                usesFloatingPointData = true;
                numChannels = static_cast<unsigned> (source.size());
                lengthInSamples = static_cast<juce::int64> (source[0].size());
            }

            bool readSamples (int* const* dest, int numDest, int destOffset, juce::int64 start, int numSamples) override
            {
                for (int c = 0; c < numDest; ++c)
                    if (dest[c] != nullptr)
                    {
                        auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;
                        const auto& channel = source[static_cast<size_t> (std::min (c, static_cast<int> (source.size()) - 1))];
                        for (int i = 0; i < numSamples; ++i)
                        {
                            const auto at = start + i;
                            out[i] = at < static_cast<juce::int64> (channel.size()) ? channel[static_cast<size_t> (at)] : 0.0f;
                        }
                    }
                return true;
            }

        private:
            const Channels& source;
        };
    }

    Values limiting (float gainDb, float ceilingDb, bool air, bool truePeak, int mode, float lookaheadMs)
    {
        return { { Parameters::gainID, gainDb }, { Parameters::ceilingID, ceilingDb }, { Parameters::airID, air ? 1.0f : 0.0f },
                 { Parameters::truePeakID, truePeak ? 1.0f : 0.0f }, { Parameters::modeID, static_cast<float> (mode) },
                 { Parameters::lookaheadID, lookaheadMs } };
    }

    Channels render (const Channels& input, const Values& values, int blockSize, double rate)
    {
        PluginSetup setup;
        setup.values = values;
        ChannelsReader reader (input, rate);
        Channels output (input.size());
        const auto result = OfflineRenderer (setup, blockSize).render (reader, [&] (const juce::AudioBuffer<float>& block, int n) {
            for (size_t c = 0; c < output.size(); ++c)
                output[c].insert (output[c].end(), block.getReadPointer (static_cast<int> (c)), block.getReadPointer (static_cast<int> (c)) + n);
        });
        if (result.error.isNotEmpty())
        {
            std::fprintf (stderr, "render failed: %s\n", result.error.toRawUTF8());
            std::exit (1);
        }
        return output;
    }

    float gainForLoudness (const Channels& input, Values values, double rate, double targetLufs)
    {
        float low = 0.0f, high = 24.0f;
        while (high - low > 0.01f)
        {
            const float gain = 0.5f * (low + high);
            values[Parameters::gainID] = gain;
            if (measures::integratedLoudness (render (input, values, 512, rate), rate, 0) > targetLufs)
                high = gain;
            else
                low = gain;
        }
        return 0.5f * (low + high);
    }
}
