// Aims: counting heap allocations while a measurement runs, for the whole process or for
// threads that mark themselves (device threads mark themselves from inside their callbacks). A
// benchmark executable that links alloc_counter.cpp replaces malloc and its relatives with
// versions that count and then forward to the C library's own allocator.
#pragma once

#include <cstdint>

namespace bench {

constexpr int kMarkedThreadKinds = 4;

// Resets every count and starts counting.
void startCountingAllocations();
// Stops counting and returns the allocations of the whole process since the start.
uint64_t stopCountingAllocations();

// Called on a thread: from now on its allocations also count under `kind`
// (0 <= kind < kMarkedThreadKinds).
void markThisThread(int kind);
// The marked threads' allocations made straight from a library whose file name contains
// namePart (its malloc callers, e.g. "libpulse") are also counted apart.
void countLibrarySeparately(const char *namePart);
uint64_t libraryAllocationsOnMarked();

// With `on`, the marked threads' allocations (the first 64) keep their backtraces, which
// printMarkedAllocationTraces writes to stderr.
void traceMarkedAllocations(bool on);
void printMarkedAllocationTraces();

// Allocations of the threads marked `kind` since the last start.
uint64_t allocationsOnMarked(int kind);

} // namespace bench
