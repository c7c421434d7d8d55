// Aims: failures on demand for the few library calls whose failure no real server brings about
// at the moment a test needs it (a render mixer that cannot be made, a device start refused
// after the device opened, a resampler that cannot be made, a device thread's handle look-up
// that finds the table busy). The test program that compiles
// fault_injection.cpp (and is linked with ENABLE_EXPORTS) puts its own definitions of these
// calls in front of the libraries'; unarmed, they pass every call through.
#pragma once

#include <string>

namespace velmora::testing::faults {

// The next `count` calls of `call` ("BASS_Mixer_StreamCreate", "BASS_Mixer_StreamAddChannel",
// "BASS_WASAPI_Start", "soxr_create") fail, after `pass` calls that go through.
void FailNext(const std::string &call, int pass = 0, int count = 1);
// The next `count` handle look-ups (BASS_ChannelGetData, BASS_ChannelSeconds2Bytes) made by the
// calling thread fail as one does on a device thread that finds the handle table being changed:
// -1 with BASS_ERROR_HANDLE, as for a freed handle. Other threads are not touched.
void FailLookupsOnThisThread(int count);
// How many armed failures of `call` have happened since it was armed.
int Failed(const std::string &call);
void Clear();

// Disarms everything when it goes out of scope.
struct Scope {
    Scope() = default;
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    ~Scope() { Clear(); }
};

} // namespace velmora::testing::faults
