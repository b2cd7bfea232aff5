#include "BlockingCallCounter.h"

#include <atomic>
#include <cstdarg>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

namespace
{
    // Only the thread under test counts: the other threads of the test lock freely.
    thread_local bool counting = false;
    thread_local size_t count = 0;

    void note()
    {
        if (counting)
            ++count;
    }

    // The C library's own function of that name, looked up once. glibc's
    // internal locking does not come back through these, so the lookup cannot recurse.
    void* next (std::atomic<void*>& cache, const char* name)
    {
        auto* function = cache.load (std::memory_order_relaxed);
        if (function == nullptr)
        {
            function = dlsym (RTLD_NEXT, name);
            cache.store (function, std::memory_order_relaxed);
        }
        return function;
    }
}

// Counts the call, then hands it to the C library.
#define NIMBRA_FORWARD(name, arguments)                                   \
    static std::atomic<void*> real { nullptr };                           \
    note();                                                               \
    return reinterpret_cast<decltype (&name)> (next (real, #name)) arguments

namespace blockingcalls
{
    void startCounting()
    {
        count = 0;
        counting = true;
    }

    size_t stopCounting()
    {
        counting = false;
        return count;
    }
}

// Defined in the executable, these replace the C library's for every shared
// library it loads too (the declarations' noexcept follows glibc's headers).
// Attempts that never wait (trylock) stay uncounted.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept { NIMBRA_FORWARD (pthread_mutex_lock, (m)); }
    int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t) noexcept { NIMBRA_FORWARD (pthread_mutex_timedlock, (m, t)); }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept { NIMBRA_FORWARD (pthread_rwlock_rdlock, (l)); }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept { NIMBRA_FORWARD (pthread_rwlock_wrlock, (l)); }
    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m) { NIMBRA_FORWARD (pthread_cond_wait, (c, m)); }
    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t) { NIMBRA_FORWARD (pthread_cond_timedwait, (c, m, t)); }
    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const timespec* t) { NIMBRA_FORWARD (pthread_cond_clockwait, (c, m, k, t)); }
    int sem_wait (sem_t* s) { NIMBRA_FORWARD (sem_wait, (s)); }
    int sem_timedwait (sem_t* s, const timespec* t) { NIMBRA_FORWARD (sem_timedwait, (s, t)); }
    int nanosleep (const timespec* t, timespec* left) { NIMBRA_FORWARD (nanosleep, (t, left)); }
    int clock_nanosleep (clockid_t k, int flags, const timespec* t, timespec* left) { NIMBRA_FORWARD (clock_nanosleep, (k, flags, t, left)); }
    int usleep (useconds_t us) { NIMBRA_FORWARD (usleep, (us)); }
    int sched_yield() noexcept { NIMBRA_FORWARD (sched_yield, ()); }
    ssize_t read (int fd, void* data, size_t n) { NIMBRA_FORWARD (read, (fd, data, n)); }
    ssize_t write (int fd, const void* data, size_t n) { NIMBRA_FORWARD (write, (fd, data, n)); }

    int open (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto mode = static_cast<mode_t> (va_arg (args, int));
        va_end (args);
        NIMBRA_FORWARD (open, (path, flags, mode));
    }
}
