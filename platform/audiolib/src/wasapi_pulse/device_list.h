// Aims: the WASAPI slot's device list, read once from the PulseAudio-protocol server: every sink
// (output), every source that is not a monitor (input), then every sink's monitor (a loopback
// input). Numbers stay the same for the whole run; the strings live as long as the process.
//
// Thread contract. devices() may be called from any thread; the first successful call reads
// the server under a mutex, later calls return the same list without touching the server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiolib::wasapi {

struct DeviceEntry {
    std::string name;       // the description the user knows ("TestSinkA")
    std::string id;         // the server's device name ("velmora_test_a", "velmora_test_a.monitor")
    std::string serverName; // what a stream connects to (the same as id)
    uint32_t type = 0;      // BASS_WASAPI_TYPE_*
    uint32_t flags = 0;     // BASS_DEVICE_* without BASS_DEVICE_INIT
    uint32_t mixfreq = 0;
    uint32_t mixchans = 0;
    bool input = false;
    bool loopback = false;
};

// The list; empty when no server could be reached (a later call tries again).
const std::vector<DeviceEntry> &devices();

// Maps a device's form factor / bus properties to a BASS_WASAPI_TYPE_* value.
uint32_t deviceTypeFromProperties(const char *formFactor, const char *bus, bool input);

} // namespace audiolib::wasapi
