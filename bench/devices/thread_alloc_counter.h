// Aims: counting heap allocations made on the device threads while a measurement runs, in the
// device slots' terms (the counting allocator is bench/support/alloc_counter.cpp).
#pragma once

#include "alloc_counter.h"

namespace bench {

enum class DeviceThread { Jack = 0, Pulse = 1 };

// Called on a device thread (from inside its callback): its allocations count from now on.
inline void markDeviceThread(DeviceThread kind) { markThisThread(int(kind)); }
inline void startCounting() { startCountingAllocations(); }
inline void stopCounting() { stopCountingAllocations(); }
inline uint64_t allocationsOn(DeviceThread kind) { return allocationsOnMarked(int(kind)); }

} // namespace bench
