/* audiolib mixer and splitter: decoding mixers with resampling and channel matrices,
 * splitters sharing one source. */
#ifndef AUDIOLIB_MIXER_H
#define AUDIOLIB_MIXER_H

#include "audiolib/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mixer creation flags */
#define BASS_MIXER_RESUME        0x1000
#define BASS_MIXER_POSEX         0x2000
#define BASS_MIXER_END           0x10000
#define BASS_MIXER_NONSTOP       0x20000

/* Source (channel) flags */
#define BASS_MIXER_CHAN_ABSOLUTE 0x1000
#define BASS_MIXER_CHAN_BUFFER   0x2000
#define BASS_MIXER_CHAN_LIMIT    0x4000
#define BASS_MIXER_CHAN_MATRIX   0x10000
#define BASS_MIXER_CHAN_PAUSE    0x20000
#define BASS_MIXER_CHAN_DOWNMIX  0x400000
#define BASS_MIXER_CHAN_NORAMPIN 0x800000
/* Our own: the source runs on another clock than whoever pulls the mixer. Its resampling ratio
 * follows the frames queued between the two (at most +-0.5 %), so the queue neither grows nor
 * runs dry. */
#define BASS_MIXER_CHAN_CLOCKSYNC 0x8000

/* Splitter flags */
#define BASS_SPLIT_SLAVE         0x1000
#define BASS_SPLIT_POS           0x2000
/* A live reader: the splitter starts at the newest data when it is first read, not when it
 * was made (a route whose output starts playing later than it was made). In a mixer it holds
 * the latency it settled at: a backlog that a stall left is dropped (AUDIOLIB_GetDroppedFrames). */
#define BASS_SPLIT_LIVE          0x4000

/* Envelope types */
#define BASS_MIXER_ENV_FREQ      1
#define BASS_MIXER_ENV_VOL       2
#define BASS_MIXER_ENV_PAN       3
#define BASS_MIXER_ENV_LOOP      0x10000

/* Attributes */
#define BASS_ATTRIB_MIXER_LATENCY 0x15000
#define BASS_ATTRIB_MIXER_THREADS 0x15001
#define BASS_ATTRIB_MIXER_VOL     0x15002


typedef struct BASS_MIXER_NODE {
    QWORD pos;
    float value;
} BASS_MIXER_NODE;

AUDIOLIB_API uint32_t BASS_Mixer_GetVersion(void);
AUDIOLIB_API HSTREAM BASS_Mixer_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags);
AUDIOLIB_API BOOL BASS_Mixer_StreamAddChannel(HSTREAM mixer, uint32_t channel, uint32_t flags);
AUDIOLIB_API BOOL BASS_Mixer_ChannelRemove(uint32_t channel);
AUDIOLIB_API HSTREAM BASS_Mixer_ChannelGetMixer(uint32_t channel);
AUDIOLIB_API uint32_t BASS_Mixer_ChannelFlags(uint32_t channel, uint32_t flags, uint32_t mask);
/* matrix: float[mixer channels][source channels], row-major */
AUDIOLIB_API BOOL BASS_Mixer_ChannelSetMatrix(uint32_t channel, const void *matrix);
AUDIOLIB_API BOOL BASS_Mixer_ChannelSetMatrixEx(uint32_t channel, const void *matrix, float seconds);
AUDIOLIB_API BOOL BASS_Mixer_ChannelGetMatrix(uint32_t channel, void *matrix);
AUDIOLIB_API BOOL BASS_Mixer_ChannelSetEnvelope(uint32_t channel, uint32_t type, const BASS_MIXER_NODE *nodes, uint32_t count);
AUDIOLIB_API BOOL BASS_Mixer_ChannelGetLevelEx(uint32_t channel, float *levels, float length, uint32_t flags);
AUDIOLIB_API uint32_t BASS_Mixer_ChannelGetData(uint32_t channel, void *buffer, uint32_t length);

AUDIOLIB_API HSTREAM BASS_Split_StreamCreate(uint32_t channel, uint32_t flags, const int *chanmap);
AUDIOLIB_API int BASS_Split_StreamGetSplits(uint32_t handle, HSTREAM *splits, uint32_t count);
AUDIOLIB_API BOOL BASS_Split_StreamReset(uint32_t handle);
AUDIOLIB_API uint32_t BASS_Split_StreamGetSource(HSTREAM handle);
AUDIOLIB_API int BASS_Split_StreamGetAvailable(HSTREAM handle);
/* Takes into the splitter's shared buffer what its source (and the sources before it, through
 * splitters) has ready now, a slave's source too, without moving any read position: a reader
 * then gets everything that arrived up to this call. Returns the frames added, -1 on error. */
AUDIOLIB_API int AUDIOLIB_Split_StreamCatchUp(HSTREAM handle);
/* Moves a splitter's read position to the newest data in its buffer, like BASS_Split_StreamReset,
 * and then past the next `frames` frames to reach the buffer: they are not read. For a source
 * that delivers late what it captured before now. */
AUDIOLIB_API BOOL AUDIOLIB_Split_StreamResetPast(HSTREAM handle, uint32_t frames);
/* Moves a splitter's read position `frames` back from the newest data in its buffer (a slave's
 * source is taken in first, as for a reset): for a source that delivers ahead of the clock, whose
 * newest frames belong after now. What the buffer does not hold of them (nothing was delivered
 * for that stretch yet) is read first as silence, released as the clock runs. */
AUDIOLIB_API BOOL AUDIOLIB_Split_StreamResetBack(HSTREAM handle, uint32_t frames);
/* Drops the silence of AUDIOLIB_Split_StreamResetBack that the clock has not released yet: the
 * reader stops within that stretch. */
AUDIOLIB_API BOOL AUDIOLIB_Split_StreamDropLeadSilence(HSTREAM handle);

#ifdef __cplusplus
}
#endif

#endif
