// Aims: the audio layer's slot entries of the run's servers, found by the names the servers give
// them: an ASIO driver by the JACK server it stands for, a WASAPI device by its PulseAudio name.
#pragma once

#include "audiolib/audiolib.h"

#include <cstdint>
#include <string>

namespace velmora::testing {

// The index of the ASIO driver of a JACK server (e.g. "default"), or -1.
inline int findDriver(const std::string &server)
{
    BASS_ASIO_DEVICEINFO info;
    for (uint32_t i = 0; BASS_ASIO_GetDeviceInfo(i, &info); ++i)
        if (server == info.driver)
            return int(i);
    return -1;
}

// The index of the WASAPI device of a PulseAudio sink or source (e.g. "velmora_test_a.monitor"),
// or -1.
inline int findDevice(const std::string &id)
{
    BASS_WASAPI_DEVICEINFO info;
    for (uint32_t i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i)
        if (id == info.id)
            return int(i);
    return -1;
}

} // namespace velmora::testing
