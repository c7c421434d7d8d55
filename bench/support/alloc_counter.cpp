// Aims: the counting allocator of the benchmarks (see alloc_counter.h).
#include "alloc_counter.h"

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
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> marked[bench::kMarkedThreadKinds];
thread_local int threadKind = -1;

inline void count()
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (const int kind = threadKind; kind >= 0)
        marked[kind].fetch_add(1, std::memory_order_relaxed);
}
} // namespace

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

namespace bench {

void startCountingAllocations()
{
    allocations.store(0);
    for (auto &m : marked)
        m.store(0);
    counting.store(true);
}

uint64_t stopCountingAllocations()
{
    counting.store(false);
    return allocations.load();
}

void markThisThread(int kind)
{
    if (kind >= 0 && kind < kMarkedThreadKinds)
        threadKind = kind;
}

uint64_t allocationsOnMarked(int kind)
{
    return kind >= 0 && kind < kMarkedThreadKinds ? marked[kind].load() : 0;
}

} // namespace bench
