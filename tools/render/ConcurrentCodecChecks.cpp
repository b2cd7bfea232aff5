/*
 * Feeds one render to several codec checks, each run by a worker thread. Incoming blocks are
 * gathered into chunks, a full chunk is put on every worker's queue, and the worker feeds it to
 * its own check. Finishing hands on the partly filled chunk, waits for the threads to end and then
 * collects the results or the first error.
 */
#include "ConcurrentCodecChecks.h"

// The mutex guards queue and ended. The thread writes result and error, and finish() reads them
// only after join(), so they need no lock.
struct ConcurrentCodecChecks::Worker
{
    std::unique_ptr<CodecCheck> check;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<const Chunk>> queue;
    bool ended = false;
    std::optional<CodecResult> result;
    juce::String error;
    // Declared last so that it starts after the members run() uses have been constructed.
    std::thread thread;

    explicit Worker (std::unique_ptr<CodecCheck> checkToRun) : check (std::move (checkToRun)), thread ([this] { run(); }) {}

    ~Worker() { join(); }

    // Lets the thread finish what is queued, flush the check, and waits for it.
    void join()
    {
        if (! thread.joinable())
            return;
        end();
        thread.join();
    }

    void push (std::shared_ptr<const Chunk> chunk)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Blocks the caller while four chunks wait, which bounds the memory a slow codec can take
        // up.
        changed.wait (lock, [this] { return queue.size() < kMaxQueuedChunks; });
        queue.push_back (std::move (chunk));
        changed.notify_all();
    }

    void end()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ended = true;
        changed.notify_all();
    }

    void run()
    {
        try
        {
            consume();
        }
        catch (const std::exception& failure)
        {
            error = juce::String ("the codec check stopped: ") + failure.what();
            result.reset();
        }
    }

    void consume()
    {
        for (;;)
        {
            std::shared_ptr<const Chunk> chunk;
            {
                std::unique_lock<std::mutex> lock (mutex);
                changed.wait (lock, [this] { return ! queue.empty() || ended; });
                // An empty queue here means that ended is set; chunks queued before end() are
                // still consumed.
                if (queue.empty())
                    break;
                chunk = std::move (queue.front());
                queue.pop_front();
                changed.notify_all();
            }
            // A check that failed keeps its error for finish() to report.
            check->add (chunk->audio, chunk->numSamples);
        }
        result = check->finish();
    }
};

ConcurrentCodecChecks::ConcurrentCodecChecks (std::vector<std::unique_ptr<CodecCheck>> checks, int numChannels)
    : channels (numChannels)
{
    for (auto& check : checks)
        workers.push_back (std::make_unique<Worker> (std::move (check)));
}

// Each worker joins its thread as it goes.
ConcurrentCodecChecks::~ConcurrentCodecChecks() = default;

void ConcurrentCodecChecks::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    // With nothing gathered yet, 20000 samples make one full chunk of 16384 and leave 3616 in
    // filling.
    for (int done = 0; done < numSamples;)
    {
        if (filling == nullptr)
        {
            filling = std::make_shared<Chunk>();
            filling->audio.setSize (channels, kChunkFrames);
        }
        const int n = std::min (numSamples - done, kChunkFrames - filling->numSamples);
        for (int c = 0; c < channels; ++c)
            filling->audio.copyFrom (c, filling->numSamples, block, c, done, n);
        filling->numSamples += n;
        done += n;
        if (filling->numSamples == kChunkFrames)
            handOn();
    }
}

void ConcurrentCodecChecks::handOn()
{
    // All workers share this one chunk and only read it. The next samples need a new one, since a
    // worker may still be reading this.
    std::shared_ptr<const Chunk> chunk = std::move (filling);
    filling = nullptr;
    for (auto& worker : workers)
        worker->push (chunk);
}


ConcurrentCodecChecks::Outcome ConcurrentCodecChecks::finish()
{
    if (filling != nullptr && filling->numSamples > 0)
        handOn();
    for (auto& worker : workers)
        worker->join();
    // Results keep the order of the checks, but a failed check leaves no gap, so positions may
    // shift.
    Outcome outcome;
    for (auto& worker : workers)
    {
        if (worker->result)
            outcome.results.push_back (*worker->result);
        else if (outcome.error.isEmpty())
            outcome.error = worker->error.isNotEmpty() ? worker->error : worker->check->error();
    }
    return outcome;
}
