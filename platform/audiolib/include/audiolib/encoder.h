/* audiolib encoders: WAV/RF64 writer, external command-line encoders fed on stdin, and the
 * FLAC, MP3, Ogg Vorbis, Opus (and optional AAC add-on) file encoders. An encoder started on
 * a decoding channel encodes every block pulled from that channel, on the pulling thread. */
#ifndef AUDIOLIB_ENCODER_H
#define AUDIOLIB_ENCODER_H

#include "audiolib/core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t HENCODE;

#define BASS_ENCODE_NOHEAD      1
#define BASS_ENCODE_FP_8BIT     2
#define BASS_ENCODE_FP_16BIT    4
#define BASS_ENCODE_FP_24BIT    6
#define BASS_ENCODE_FP_32BIT    8
#define BASS_ENCODE_FP_AUTO     14
#define BASS_ENCODE_BIGEND      16
#define BASS_ENCODE_PAUSE       32
#define BASS_ENCODE_PCM         64
#define BASS_ENCODE_RF64        128
#define BASS_ENCODE_QUEUE       0x200
#define BASS_ENCODE_WFEXT       0x400
#define BASS_ENCODE_LIMIT       0x2000
#define BASS_ENCODE_DITHER      0x8000
#define BASS_ENCODE_AUTOFREE    0x40000

/* BASS_Encode_IsActive */
#define BASS_ACTIVE_ENCODE_STOPPED 0
#define BASS_ACTIVE_ENCODE_PLAYING 1
#define BASS_ACTIVE_ENCODE_PAUSED  3

typedef void ENCODEPROC(HENCODE handle, uint32_t channel, const void *buffer, uint32_t length, void *user);

AUDIOLIB_API uint32_t BASS_Encode_GetVersion(void);
AUDIOLIB_API HENCODE BASS_Encode_Start(uint32_t channel, const char *cmdline, uint32_t flags, ENCODEPROC *proc, void *user);
AUDIOLIB_API BOOL BASS_Encode_Stop(uint32_t handle);
AUDIOLIB_API uint32_t BASS_Encode_IsActive(uint32_t handle);
/* Why an encoder stopped on its own (a failed write: disk full, file removed, the encoder
 * program gone): BASS_Encode_IsActive then gives BASS_ACTIVE_ENCODE_STOPPED while the handle
 * still exists, and this gives "<file or program>: <reason>". Copies at most length - 1 bytes
 * and a terminating 0 into buffer (which may be null); returns the text's full length, 0 while
 * the encoder works. Fails with BASS_ERROR_HANDLE for an unknown handle. */
AUDIOLIB_API uint32_t AUDIOLIB_Encode_GetErrorText(HENCODE handle, char *buffer, uint32_t length);

AUDIOLIB_API HENCODE BASS_Encode_FLAC_StartFile(uint32_t channel, const char *options, uint32_t flags, const char *file);
AUDIOLIB_API HENCODE BASS_Encode_MP3_StartFile(uint32_t channel, const char *options, uint32_t flags, const char *file);
AUDIOLIB_API HENCODE BASS_Encode_OGG_StartFile(uint32_t channel, const char *options, uint32_t flags, const char *file);
AUDIOLIB_API HENCODE BASS_Encode_OPUS_StartFile(uint32_t channel, const char *options, uint32_t flags, const char *file);
/* Exported by the optional add-on module audiolib_enc_aac, looked up at run time. */
typedef HENCODE BASS_Encode_AAC_StartFile_t(uint32_t channel, const char *options, uint32_t flags, const char *file);

#ifdef __cplusplus
}
#endif

#endif
