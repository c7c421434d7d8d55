// Aims: the exported plugin-host functions while no host is built. Every call fails with
// BASS_ERROR_NOTAVAIL, so that callers see a clean "not available" instead of a missing symbol.
#include "audiolib/vst.h"
#include "common/last_error.h"

using audiolib::fail;

extern "C" {

uint32_t BASS_VST_ChannelSetDSP(uint32_t, const void *, uint32_t, int) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
BOOL BASS_VST_ChannelRemoveDSP(uint32_t, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_VST_GetInfo(uint32_t, BASS_VST_INFO *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
int BASS_VST_GetParamCount(uint32_t) { return fail(BASS_ERROR_NOTAVAIL, -1); }
float BASS_VST_GetParam(uint32_t, int) { return fail(BASS_ERROR_NOTAVAIL, -1.0f); }
BOOL BASS_VST_SetParam(uint32_t, int, float) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
int BASS_VST_GetProgramCount(uint32_t) { return fail(BASS_ERROR_NOTAVAIL, -1); }
const char *BASS_VST_GetProgramName(uint32_t, int) { return fail(BASS_ERROR_NOTAVAIL, static_cast<const char *>(nullptr)); }
BOOL BASS_VST_SetProgram(uint32_t, int) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_VST_EmbedEditor(uint32_t, void *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }

}
