#include "AllocationCounter.h"
#include "BlockingCallCounter.h"
#include "MidiLearnSteps.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <semaphore.h>
#include <thread>

namespace
{
    // Stands in for a plug-in format wrapper: hosts always listen to the processor.
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    // Another thread moves every parameter, Air and true peak included, and
    // applies the mapped controllers' queued values, until stopped.
    void automate (KRNimbraAudioProcessor& p, const std::atomic<bool>& running)
    {
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const auto& ids = Parameters::allIDs();
        for (int i = 0; running; ++i)
        {
            p.apvts.getParameter (ids[i % ids.size()])->setValueNotifyingHost (unit (rng));
            p.midiLearnManager.timerCallback();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }
}

// The audio thread neither allocates nor blocks for blocks up to the prepared
// size, through the whole chain and the libraries it calls (FFTW),
// with every feature on: true peak and Air switching, metering, mapped MIDI
// controllers and parameters moving on another thread, the host's bypass. Nor does reset(), which
// hosts may call from the audio thread.
TEST (RealTime, ProcessBlockAndResetNeitherAllocateNorBlock)
{
    for (int blockSize : { 512, 64, 1 })
    {
        SCOPED_TRACE ("block " + juce::String (blockSize));
        ProcessorHarness h;
        auto& p = *h.processor;
        HostListener host;
        p.addListener (&host);
        learn (p.midiLearnManager, 1, 7, Parameters::gainID);
        learn (p.midiLearnManager, 1, 8, Parameters::ceilingID);
        learn (p.midiLearnManager, 1, 9, Parameters::lookaheadID);
        learn (p.midiLearnManager, 1, 10, Parameters::truePeakID);
        h.prepare (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        const auto noise = signals::whiteNoise (static_cast<size_t> (blockSize), 4.0f, 1);
        std::mt19937 rng (static_cast<unsigned> (blockSize));

        std::atomic<bool> running { true };
        std::thread automation (automate, std::ref (p), std::cref (running));

        size_t allocated = 0, blocked = 0;
        for (int block = 0; block < 10000; ++block)
        {
            const int n = std::uniform_int_distribution<int> (0, blockSize) (rng);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise.data(), n);
            midi.clear();
            for (int cc = 7; cc <= 10; ++cc)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, static_cast<int> (rng() % 128)), 0);

            allocations::startCounting();
            blockingcalls::startCounting();
            if (block % 97 == 0)
                p.reset();
            // The host's bypass now and then, in and out by its crossfade.
            if (block / 300 % 3 == 2)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            blocked += blockingcalls::stopCounting();
            allocated += allocations::stopCounting();
        }

        running = false;
        automation.join();
        p.removeListener (&host);
        EXPECT_EQ (allocated, 0u);
        EXPECT_EQ (blocked, 0u);
    }
}

TEST (RealTime, CounterSeesAllocations)
{
    // The pointers escape through volatile stores, so neither allocation can be elided.
    static void* volatile escape = nullptr;
    allocations::startCounting();
    escape = std::malloc (64);
    std::free (escape);
    auto vector = std::make_unique<std::vector<float>> (100);
    escape = vector->data();
    const size_t seen = allocations::stopCounting();
    EXPECT_GE (seen, 3u);
}

TEST (RealTime, CounterSeesEachKindOfBlockingCall)
{
    std::mutex mutex;
    std::condition_variable condition;
    juce::CriticalSection section;
    juce::WaitableEvent event;
    sem_t semaphore;
    sem_init (&semaphore, 0, 1);

    struct Row { const char* name; std::function<void()> call; };
    const Row rows[] = {
        { "std::mutex", [&] { const std::lock_guard<std::mutex> lock (mutex); } },
        { "juce::CriticalSection", [&] { const juce::ScopedLock lock (section); } },
        { "condition wait", [&] { std::unique_lock<std::mutex> lock (mutex); condition.wait_for (lock, std::chrono::microseconds (1)); } },
        { "juce::WaitableEvent", [&] { event.wait (1); } },
        { "semaphore", [&] { sem_wait (&semaphore); } },
        { "sleep", [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); } },
        { "yield", [] { std::this_thread::yield(); } },
        { "file", [] { juce::File ("/proc/self/stat").loadFileAsString(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        blockingcalls::startCounting();
        row.call();
        EXPECT_GE (blockingcalls::stopCounting(), 1u);
    }
    sem_destroy (&semaphore);
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
