// Aims: counting heap allocations of the whole process while a measurement runs. The
// benchmark executable replaces malloc and its relatives with versions that count and then
// forward to the C library's own allocator.
#pragma once

#include <cstdint>

namespace bench {

void startCountingAllocations();
// Stops counting and returns the allocations seen since the start.
uint64_t stopCountingAllocations();

} // namespace bench
