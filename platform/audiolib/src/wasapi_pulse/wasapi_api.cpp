// Aims: the exported WASAPI functions. Not served yet: every call reports that no server is
// reachable, so callers take their "no device" paths.
#include "audiolib/wasapi.h"
#include "common/last_error.h"

using audiolib::fail;

extern "C" {

BOOL BASS_WASAPI_GetDeviceInfo(uint32_t, BASS_WASAPI_DEVICEINFO *) { return fail(BASS_ERROR_DEVICE, FALSE); }
BOOL BASS_WASAPI_Init(int, uint32_t, uint32_t, uint32_t, float, float, WASAPIPROC *, void *) { return fail(BASS_ERROR_WASAPI, FALSE); }
BOOL BASS_WASAPI_Free(void) { return fail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_WASAPI_SetDevice(uint32_t) { return fail(BASS_ERROR_DEVICE, FALSE); }
uint32_t BASS_WASAPI_GetDevice(void) { return fail(BASS_ERROR_INIT, uint32_t(-1)); }
BOOL BASS_WASAPI_GetInfo(BASS_WASAPI_INFO *) { return fail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_WASAPI_Start(void) { return fail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_WASAPI_Stop(BOOL) { return fail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_WASAPI_IsStarted(void) { return fail(BASS_ERROR_INIT, FALSE); }
BOOL BASS_WASAPI_GetLevelEx(float *, float, uint32_t) { return fail(BASS_ERROR_INIT, FALSE); }
uint32_t BASS_WASAPI_GetData(void *, uint32_t) { return fail(BASS_ERROR_INIT, uint32_t(-1)); }
BOOL BASS_WASAPI_Lock(BOOL) { return fail(BASS_ERROR_INIT, FALSE); }

}
