// Aims: the WASAPI slot's device list, read from the PulseAudio-protocol server: every sink
// (output), every source that is not a monitor (input), then every sink's monitor (a loopback
// input); devices that appear later follow in the order they came. Numbers stay the same for
// the whole run and are never reused; the strings live as long as the process.
//
// Thread contract. Every function may be called from any thread; a mutex guards the list. The
// notification callback runs on the watching connection's thread, without that mutex held.
#pragma once

#include "audiolib/wasapi.h"

#include <cstddef>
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
    bool gone = false; // the server removed it (it may come back under the same id)
};

// The number of devices (0 when no server could be reached; a later call tries again). The
// first call reads the server and starts following its device events.
size_t deviceCount();
// A copy of a device's entry; false beyond the list.
bool deviceAt(size_t number, DeviceEntry &out);
// The listed entry itself, for its strings (which never change or move); null beyond the list.
// Its flags may change: read them through deviceAt.
const DeviceEntry *deviceStrings(size_t number);
// Every entry, copied.
std::vector<DeviceEntry> snapshot();
// The callback that hears of devices added (BASS_WASAPI_NOTIFY_ENABLED, also a device that
// came back) and removed (BASS_WASAPI_NOTIFY_DISABLED); called on the server connection's thread.
void setNotify(WASAPINOTIFYPROC *proc, void *user);

// Maps a device's form factor / bus properties to a BASS_WASAPI_TYPE_* value.
uint32_t deviceTypeFromProperties(const char *formFactor, const char *bus, bool input);

} // namespace audiolib::wasapi
