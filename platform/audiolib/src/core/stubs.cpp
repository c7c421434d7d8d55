// Aims: link-time placeholders of the core, effects and mixer functions until the real
// channel engine replaces them. Every call fails with BASS_ERROR_NOTAVAIL.
#include "audiolib/core.h"
#include "audiolib/fx.h"
#include "audiolib/mixer.h"
#include "common/channel_sink.h"
#include "common/last_error.h"

using audiolib::fail;

extern "C" {

// Gives the whole C interface, and three internal C++ functions, bodies that do no work, so that
// code calling them links. Nearly every function ignores its arguments and passes fail() an error
// code together with the value to return, chosen to suit that function's return type. The
// exceptions are the version queries, which return a constant, and the error query, which reads
// the last error. No state is kept here, so calls may come in any order and none changes the
// outcome of a later one, apart from the error it leaves behind.
BOOL BASS_Init(int, uint32_t, uint32_t, void *, const void *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_Free(void) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
// Does not go through fail(), since that would replace the very error the caller is asking about.
int BASS_ErrorGetCode(void) { return audiolib::lastError(); }
// Succeeds without touching the last error, so a version check passes even though BASS_Init fails.
// The effects and mixer queries below return the same value.
uint32_t BASS_GetVersion(void) { return 0x02041000; }
HSTREAM BASS_StreamCreate(uint32_t, uint32_t, uint32_t, STREAMPROC *, void *) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
// Fails with -1 rather than 0, because 0 is a valid number of queued bytes.
uint32_t BASS_StreamPutData(HSTREAM, const void *, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, uint32_t(-1)); }
BOOL BASS_StreamFree(HSTREAM) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
// The structure is left unwritten, so a caller must test the result before reading any field.
BOOL BASS_ChannelGetInfo(uint32_t, BASS_CHANNELINFO *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
uint32_t BASS_ChannelGetData(uint32_t, void *, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, uint32_t(-1)); }
QWORD BASS_ChannelSeconds2Bytes(uint32_t, double) { return fail(BASS_ERROR_NOTAVAIL, QWORD(-1)); }
// Negative because 0.0 seconds is a real position, the start of the channel.
double BASS_ChannelBytes2Seconds(uint32_t, QWORD) { return fail(BASS_ERROR_NOTAVAIL, -1.0); }
BOOL BASS_ChannelSetPosition(uint32_t, QWORD, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
// All bits set marks the failure, as 0 would read as a channel with no flags.
uint32_t BASS_ChannelFlags(uint32_t, uint32_t, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, uint32_t(-1)); }
BOOL BASS_ChannelLock(uint32_t, BOOL) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_ChannelPlay(uint32_t, BOOL) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_ChannelStop(uint32_t) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
// 0 is also what a stopped channel reports, so only the error code tells the two apart.
uint32_t BASS_ChannelIsActive(uint32_t) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
BOOL BASS_ChannelSetAttribute(uint32_t, uint32_t, float) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_ChannelGetAttribute(uint32_t, uint32_t, float *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
HFX BASS_ChannelSetFX(uint32_t, uint32_t, int) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
BOOL BASS_ChannelRemoveFX(uint32_t, HFX) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_FXSetParameters(HFX, const void *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_FXGetParameters(HFX, void *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
HDSP BASS_ChannelSetDSP(uint32_t, DSPPROC *, void *, int) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
BOOL BASS_ChannelRemoveDSP(uint32_t, HDSP) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }

uint32_t BASS_FX_GetVersion(void) { return 0x02041000; }

uint32_t BASS_Mixer_GetVersion(void) { return 0x02041000; }
HSTREAM BASS_Mixer_StreamCreate(uint32_t, uint32_t, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
BOOL BASS_Mixer_StreamAddChannel(HSTREAM, uint32_t, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_Mixer_ChannelRemove(uint32_t) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
HSTREAM BASS_Mixer_ChannelGetMixer(uint32_t) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
uint32_t BASS_Mixer_ChannelFlags(uint32_t, uint32_t, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, uint32_t(-1)); }
BOOL BASS_Mixer_ChannelSetMatrix(uint32_t, const void *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_Mixer_ChannelSetMatrixEx(uint32_t, const void *, float) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_Mixer_ChannelGetMatrix(uint32_t, void *) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_Mixer_ChannelSetEnvelope(uint32_t, uint32_t, const BASS_MIXER_NODE *, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
BOOL BASS_Mixer_ChannelGetLevelEx(uint32_t, float *, float, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
uint32_t BASS_Mixer_ChannelGetData(uint32_t, void *, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, uint32_t(-1)); }
HSTREAM BASS_Split_StreamCreate(uint32_t, uint32_t, const int *) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
// -1 keeps a failure distinct from a source that has 0 splitters; the handle array is not filled.
int BASS_Split_StreamGetSplits(uint32_t, HSTREAM *, uint32_t) { return fail(BASS_ERROR_NOTAVAIL, -1); }
BOOL BASS_Split_StreamReset(uint32_t) { return fail(BASS_ERROR_NOTAVAIL, FALSE); }
uint32_t BASS_Split_StreamGetSource(HSTREAM) { return fail(BASS_ERROR_NOTAVAIL, 0u); }
int BASS_Split_StreamGetAvailable(HSTREAM) { return fail(BASS_ERROR_NOTAVAIL, -1); }

}

namespace audiolib {
// These three have C++ linkage and report a bad handle instead, as no channel exists here for a
// handle to name. The sink is not stored, so the reference passed in is released when the call is
// over.
bool attachSink(uint32_t, std::shared_ptr<ChannelSink>) { return fail(BASS_ERROR_HANDLE, false); }
bool detachSink(uint32_t, const ChannelSink *) { return fail(BASS_ERROR_HANDLE, false); }
bool channelFormat(uint32_t, BASS_CHANNELINFO *) { return fail(BASS_ERROR_HANDLE, false); }
}
