#include "ProcessorHarness.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

// Pushes a given number of seconds of audio (default one hour) through the
// processor as fast as it goes, with random automation between blocks on the
// audio thread and state saves and restores on a host thread, and checks every
// output sample: finite, and under the ceiling in force when it entered. Prints the hours of
// audio and the largest output relative to the ceiling; fails on the first breach.
// Usage: nimbra-soak [seconds of audio]
namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;

    // Changes one parameter in eight blocks or so to a random legal value.
    void automate (ProcessorHarness& h, std::mt19937& rng)
    {
        if (rng() % 8 != 0)
            return;
        const auto& ids = Parameters::allIDs();
        auto* parameter = h.processor->apvts.getParameter (ids[static_cast<int> (rng() % static_cast<unsigned> (ids.size()))]);
        parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
    }

    // Noise, sines and silence at random levels, changing every few hundred milliseconds.
    class Programme
    {
    public:
        void fill (juce::AudioBuffer<float>& buffer, std::mt19937& rng)
        {
            if (--blocksLeft <= 0)
            {
                blocksLeft = 1 + static_cast<int> (rng() % 40);
                kind = static_cast<int> (rng() % 3);
                level = std::uniform_real_distribution<float> (0.0f, 4.0f) (rng);
                step = std::uniform_real_distribution<double> (0.001, 1.5) (rng);
            }
            std::uniform_real_distribution<float> noise (-level, level);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                phase += step;
                const float x = kind == 0 ? noise (rng) : (kind == 1 ? level * static_cast<float> (std::sin (phase)) : 0.0f);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, kind == 0 ? noise (rng) : x);
            }
        }

    private:
        int blocksLeft = 0, kind = 0;
        float level = 0.0f;
        double phase = 0.0, step = 0.0;
    };
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const double seconds = argc > 1 ? std::atof (argv[1]) : 3600.0;
    const auto totalBlocks = static_cast<long long> (seconds * kRate / kBlock);

    ProcessorHarness h;
    h.prepare (kRate, kBlock);
    auto& p = *h.processor;

    // Odd while a restore runs: blocks that overlap one get only the highest ceiling (0 dB) as bound.
    std::atomic<unsigned> restoreEpoch { 0 };
    std::atomic<bool> running { true };
    long long restores = 0;
    std::thread host ([&] {
        std::mt19937 rng (2);
        std::vector<juce::MemoryBlock> saved;
        while (running)
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            if (saved.size() < 16)
                saved.push_back (blob);
            else
                saved[rng() % saved.size()] = blob;

            const auto& chosen = saved[rng() % saved.size()];
            ++restoreEpoch;
            p.setStateInformation (chosen.getData(), static_cast<int> (chosen.getSize()));
            ++restoreEpoch;
            ++restores;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::mt19937 rng (1);
    Programme programme;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    float largestRatio = 0.0f;
    // The ceilings of the blocks a sample out may have entered in, and of those
    // its ceiling may glide from: the longest latency (20 ms lookahead, the
    // true-peak stages, Air) and a lookahead's glide span under six blocks.
    constexpr size_t kBlocksBack = 6;
    std::array<float, kBlocksBack + 1> ceilings {};
    std::array<bool, kBlocksBack + 1> undisturbedBlocks {};
    long long exactBlocks = 0;
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();

    for (long long block = 0; block < totalBlocks && ! failed; ++block)
    {
        automate (h, rng);
        programme.fill (buffer, rng);
        const unsigned epochBefore = restoreEpoch.load();
        const float ceiling = juce::Decibels::decibelsToGain (h.get (Parameters::ceilingID));
        p.processBlock (buffer, midi);
        const bool undisturbed = epochBefore % 2 == 0 && restoreEpoch.load() == epochBefore;
        // A sample leaves under the ceiling in force when it entered, a latency
        // before: the highest of those of the blocks it may have entered in.
        std::rotate (ceilings.begin(), ceilings.begin() + 1, ceilings.end());
        std::rotate (undisturbedBlocks.begin(), undisturbedBlocks.begin() + 1, undisturbedBlocks.end());
        ceilings.back() = ceiling;
        undisturbedBlocks.back() = undisturbed;
        const bool exact = block >= static_cast<long long> (kBlocksBack)
                           && std::all_of (undisturbedBlocks.begin(), undisturbedBlocks.end(), [] (bool b) { return b; });
        const float bound = exact ? *std::max_element (ceilings.begin(), ceilings.end()) : 1.0f;
        exactBlocks += exact ? 1 : 0;

        // The very first samples out are the delay's silence, so nothing is skipped.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
            {
                const float x = buffer.getSample (c, i);
                const float ratio = std::fabs (x) / bound;
                largestRatio = std::max (largestRatio, ratio);
                if (! std::isfinite (x) || ratio > 1.0f + 1e-6f)
                {
                    std::printf ("FAIL: block %lld, channel %d, sample %d: %g against a ceiling of %g\n", block, c, i,
                                 static_cast<double> (x), static_cast<double> (bound));
                    failed = true;
                }
            }
    }

    running = false;
    host.join();
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("Soaked %.3f h of audio (%lld blocks, %lld checked against the ceiling in force, %lld state restores) "
                 "in %.1f s; largest output %.6f dB relative to the ceiling\n",
                 seconds / 3600.0, totalBlocks, exactBlocks, restores, elapsed,
                 static_cast<double> (juce::Decibels::gainToDecibels (largestRatio, -200.0f)));
    return failed ? 1 : 0;
}
