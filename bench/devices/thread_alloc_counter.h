// Aims: counting heap allocations made on the device threads while a measurement runs (see
// thread_alloc_counter.cpp).
#pragma once

#include <cstdint>

namespace bench {

enum class DeviceThread { Jack = 0, Pulse = 1 };

// Called on a device thread (from inside its callback): its allocations count from now on.
void markDeviceThread(DeviceThread kind);
void startCounting();
void stopCounting();
uint64_t allocationsOn(DeviceThread kind);

} // namespace bench
