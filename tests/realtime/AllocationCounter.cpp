#include "AllocationCounter.h"

#include <cstdlib>

// glibc's own entry points, which the replacements below forward to.
extern "C"
{
    void* __libc_malloc (size_t size);
    void* __libc_calloc (size_t count, size_t size);
    void* __libc_realloc (void* pointer, size_t size);
    void* __libc_memalign (size_t alignment, size_t size);
    void __libc_free (void* pointer);
}

namespace
{
    // Only the thread under test counts: other threads (parameters, timers) may allocate meanwhile.
    thread_local bool counting = false;
    thread_local size_t count = 0;

    void note()
    {
        if (counting)
            ++count;
    }
}

namespace allocations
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
// library it loads too (FFTW included).
extern "C"
{
    void* malloc (size_t size) { note(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) { note(); return __libc_calloc (n, size); }
    void* realloc (void* pointer, size_t size) { note(); return __libc_realloc (pointer, size); }
    void free (void* pointer) { __libc_free (pointer); }
    void* memalign (size_t alignment, size_t size) { note(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { note(); return __libc_memalign (alignment, size); }
    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        note();
        *out = __libc_memalign (alignment, size);
        return *out == nullptr ? 12 : 0;
    }
}
