// Exported encoder functions of the audio layer. Until the writers land, every start fails
// with BASS_ERROR_NOTAVAIL so that the program links and reports a clear code.
#include "audiolib/encoder.h"
#include "common/last_error.h"

using audiolib::fail;

extern "C" {

AUDIOLIB_API uint32_t BASS_Encode_GetVersion(void) { return audiolib::succeed(0x02040000u); }

AUDIOLIB_API HENCODE BASS_Encode_Start(uint32_t, const char *, uint32_t, ENCODEPROC *, void *)
{
    return fail(BASS_ERROR_NOTAVAIL, HENCODE(0));
}

AUDIOLIB_API BOOL BASS_Encode_Stop(uint32_t) { return fail(BASS_ERROR_HANDLE, FALSE); }

AUDIOLIB_API uint32_t BASS_Encode_IsActive(uint32_t) { return fail(BASS_ERROR_HANDLE, 0u); }

AUDIOLIB_API HENCODE BASS_Encode_FLAC_StartFile(uint32_t, const char *, uint32_t, const char *)
{
    return fail(BASS_ERROR_NOTAVAIL, HENCODE(0));
}

AUDIOLIB_API HENCODE BASS_Encode_MP3_StartFile(uint32_t, const char *, uint32_t, const char *)
{
    return fail(BASS_ERROR_NOTAVAIL, HENCODE(0));
}

AUDIOLIB_API HENCODE BASS_Encode_OGG_StartFile(uint32_t, const char *, uint32_t, const char *)
{
    return fail(BASS_ERROR_NOTAVAIL, HENCODE(0));
}

AUDIOLIB_API HENCODE BASS_Encode_OPUS_StartFile(uint32_t, const char *, uint32_t, const char *)
{
    return fail(BASS_ERROR_NOTAVAIL, HENCODE(0));
}

} // extern "C"
