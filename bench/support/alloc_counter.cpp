// Aims: the counting allocator of the benchmarks (see alloc_counter.h).
#include "alloc_counter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

extern "C" {
// glibc's own entry points, declared by hand: the definitions below take over the public names, so
// forwarding to malloc itself would recurse without end.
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
// -1 means unmarked: such a thread adds to the overall total only. Other values index marked[], so
// they must stay below kMarkedThreadKinds.
thread_local int threadKind = -1;

// Backtraces of the marked threads' allocations (when asked for): a few, kept in place.
constexpr int kTraces = 64, kFrames = 32;
std::atomic<bool> tracing{false};
std::atomic<int> traceCount{0};
void *traces[kTraces][kFrames];
int traceDepth[kTraces];
// Set while backtrace runs, so that an allocation made inside it is still counted but does not
// start another trace.
thread_local bool inTrace = false;

// Code ranges of the libraries whose own allocations are told apart (see countLibrarySeparately).
constexpr int kRanges = 16;
uintptr_t rangeStart[kRanges], rangeEnd[kRanges];
std::atomic<int> rangeCount{0};
std::atomic<uint64_t> libraryMarked{0};

inline bool fromLibrary(uintptr_t caller)
{
    const int n = rangeCount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        if (caller >= rangeStart[i] && caller < rangeEnd[i])
            return true;
    return false;
}

// A caller of 0 means unknown, as from the aligned functions; it skips the range lookup and so
// never adds to libraryMarked.
inline void count(uintptr_t caller = 0)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (const int kind = threadKind; kind >= 0) {
        marked[kind].fetch_add(1, std::memory_order_relaxed);
        if (caller && fromLibrary(caller))
            libraryMarked.fetch_add(1, std::memory_order_relaxed);
        if (tracing.load(std::memory_order_relaxed) && !inTrace) {
            // The atomic increment gives each thread its own slot without a lock. The counter runs
            // on past kTraces: the 65th allocation gets slot 64 and is dropped, and the printer
            // clamps the count.
            const int slot = traceCount.fetch_add(1);
            if (slot < kTraces) {
                inTrace = true;
                traceDepth[slot] = backtrace(traces[slot], kFrames);
                inTrace = false;
            }
        }
    }
}
} // namespace

extern "C" {

void *malloc(size_t n)
{
    // The return address is the direct caller's, so memory a library gets through operator new is
    // put down to the C++ runtime that holds the operator.
    count(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    return __libc_malloc(n);
}

void *calloc(size_t n, size_t size)
{
    count(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    return __libc_calloc(n, size);
}

// Counts as one allocation even when the block shrinks or stays in place.
void *realloc(void *p, size_t n)
{
    count(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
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

// Failure is told by the return value, and *out is then left untouched.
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
    libraryMarked.store(0);
    counting.store(true);
}

// The counters keep their values until the next start, so the per-kind and library figures can be
// read after this.
uint64_t stopCountingAllocations()
{
    counting.store(false);
    return allocations.load();
}

// Finds only libraries already loaded whose path contains namePart. The ranges are filled from
// index 0, so a second call replaces the first one's.
void countLibrarySeparately(const char *namePart)
{
    struct Find {
        const char *part;
        int n = 0;
    } find{namePart};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &f = *static_cast<Find *>(data);
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, f.part))
                return 0;
            for (int i = 0; i < info->dlpi_phnum && f.n < kRanges; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X)) {
                    // Segment addresses are relative to the load base: base 0x7f0000000000,
                    // p_vaddr 0x1000 and p_memsz 0x500 give 0x7f0000001000 up to, but excluding,
                    // 0x7f0000001500.
                    rangeStart[f.n] = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                    rangeEnd[f.n] = rangeStart[f.n] + info->dlpi_phdr[i].p_memsz;
                    ++f.n;
                }
            return 0;
        },
        &find);
    rangeCount.store(find.n);
}

uint64_t libraryAllocationsOnMarked() { return libraryMarked.load(); }

void traceMarkedAllocations(bool on)
{
    if (on) {
        void *warm[2];
        backtrace(warm, 2); // loads what backtrace needs before any device thread calls it
        traceCount.store(0);
    }
    tracing.store(on);
}

void printMarkedAllocationTraces()
{
    const int n = std::min(traceCount.load(), kTraces);
    for (int i = 0; i < n; ++i) {
        std::fprintf(stderr, "--- allocation %d on a device thread\n", i + 1);
        // The frames go straight to the descriptor, past stdio, so the heading must be flushed to
        // come out first.
        std::fflush(stderr);
        backtrace_symbols_fd(traces[i], traceDepth[i], STDERR_FILENO);
    }
}

// Marks the calling thread only, so it must run on that thread. A kind out of range is ignored and
// an earlier mark stays, so -1 does not unmark.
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
