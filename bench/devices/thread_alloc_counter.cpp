// Aims: count heap allocations made on marked threads (the device threads that run the audio
// layer's callbacks). The benchmark executable replaces malloc and its relatives with versions
// that count and forward to the C library's own allocator. A thread marks itself from inside a
// device callback; only allocations of marked threads while counting is on are counted.
#include "thread_alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<uint64_t> counts[2];
thread_local int threadKind = -1;

inline void count()
{
    const int kind = threadKind;
    if (kind >= 0 && counting.load(std::memory_order_relaxed))
        counts[kind].fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace bench {

void markDeviceThread(DeviceThread kind) { threadKind = int(kind); }

void startCounting()
{
    counts[0] = 0;
    counts[1] = 0;
    counting = true;
}

void stopCounting() { counting = false; }

uint64_t allocationsOn(DeviceThread kind) { return counts[int(kind)].load(); }

} // namespace bench

extern "C" {

void *malloc(size_t n)
{
    count();
    return __libc_malloc(n);
}

void *calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t n)
{
    count();
    return __libc_realloc(p, n);
}

void free(void *p) { __libc_free(p); }

void *memalign(size_t alignment, size_t n)
{
    count();
    return __libc_memalign(alignment, n);
}

void *aligned_alloc(size_t alignment, size_t n)
{
    count();
    return __libc_memalign(alignment, n);
}

int posix_memalign(void **out, size_t alignment, size_t n)
{
    count();
    void *p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"
