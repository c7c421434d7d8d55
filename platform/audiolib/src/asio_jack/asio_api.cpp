// Aims: the exported ASIO functions. Not served yet: no driver is listed and every call
// fails with the driver or init code.
#include "audiolib/asio.h"
#include "common/last_error.h"

namespace {
template <typename T>
T asioFail(int code, T result)
{
    audiolib::setAsioLastError(code);
    return result;
}
} // namespace

extern "C" {

BOOL BASS_ASIO_SetUnicode(BOOL) { return asioFail(0, TRUE); }
BOOL BASS_ASIO_GetDeviceInfo(uint32_t, BASS_ASIO_DEVICEINFO *) { return asioFail(BASS_ERROR_DEVICE, FALSE); }
BOOL BASS_ASIO_Init(int, uint32_t) { return asioFail(BASS_ERROR_DRIVER, FALSE); }
BOOL BASS_ASIO_Free(void) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_GetInfo(BASS_ASIO_INFO *) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_ChannelGetInfo(BOOL, uint32_t, BASS_ASIO_CHANNELINFO *) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_SetDevice(uint32_t) { return asioFail(BASS_ERROR_DEVICE, FALSE); }
uint32_t BASS_ASIO_GetDevice(void) { return asioFail(BASS_ERROR_INIT, uint32_t(-1)); }
BOOL BASS_ASIO_SetDSD(BOOL) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_ChannelEnable(BOOL, uint32_t, ASIOPROC *, void *) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_ChannelJoin(BOOL, uint32_t, int) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_ChannelSetFormat(BOOL, uint32_t, uint32_t) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_ChannelSetRate(BOOL, uint32_t, double) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_SetRate(double) { return asioFail(BASS_ERROR_INIT, FALSE); }
double BASS_ASIO_GetRate(void) { return asioFail(BASS_ERROR_INIT, 0.0); }
BOOL BASS_ASIO_Start(uint32_t, uint32_t) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_Stop(void) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_IsStarted(void) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_Lock(BOOL) { return asioFail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_ASIO_ControlPanel(void) { return asioFail(BASS_ERROR_INIT, FALSE); }
int BASS_ASIO_ErrorGetCode(void) { return audiolib::asioLastError(); }

}
