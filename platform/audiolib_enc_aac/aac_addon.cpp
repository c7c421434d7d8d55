// The optional AAC add-on of the audio layer: ADTS AAC files written with FFmpeg's encoder.
#include "audiolib/encoder.h"

extern "C" AUDIOLIB_API HENCODE BASS_Encode_AAC_StartFile(uint32_t, const char *, uint32_t, const char *)
{
    return 0;
}
