#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Calls task (i) for every i below count, on up to `threads` threads at once
// (the calling thread among them), and returns when all are done. The first
// exception a task throws stops the handing out of further tasks and is
// thrown again here once every thread has finished.
inline void runConcurrently (size_t count, int threads, const std::function<void (size_t)>& task)
{
    std::atomic<size_t> next { 0 };
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&] {
        for (size_t i; (i = next++) < count;)
        {
            try
            {
                task (i);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock (failureMutex);
                if (failure == nullptr)
                    failure = std::current_exception();
                next = count;
            }
        }
    };
    std::vector<std::thread> helpers;
    const auto wanted = std::min (count, static_cast<size_t> (std::max (threads, 1)));
    for (size_t t = 1; t < wanted; ++t)
        helpers.emplace_back (work);
    work();
    for (auto& helper : helpers)
        helper.join();
    if (failure != nullptr)
        std::rethrow_exception (failure);
}
