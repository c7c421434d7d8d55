/* audiolib core: channels, push streams, decoding, effects slots, DSP callbacks, FFT.
 *
 * All functions set the calling thread's last error (BASS_ErrorGetCode), 0 on success.
 * Handles are 32-bit; 0 means none or failure. Strings are UTF-8. */
#ifndef AUDIOLIB_CORE_H
#define AUDIOLIB_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define AUDIOLIB_API __attribute__((visibility("default")))
#else
#define AUDIOLIB_API
#endif

typedef uint32_t HSTREAM;
typedef uint32_t HCHANNEL;
typedef uint32_t HFX;
typedef uint32_t HDSP;
typedef uint64_t QWORD;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

/* Error codes */
#define BASS_OK                 0
#define BASS_ERROR_MEM          1
#define BASS_ERROR_FILEOPEN     2
#define BASS_ERROR_DRIVER       3
#define BASS_ERROR_BUFLOST      4
#define BASS_ERROR_HANDLE       5
#define BASS_ERROR_FORMAT       6
#define BASS_ERROR_POSITION     7
#define BASS_ERROR_INIT         8
#define BASS_ERROR_START        9
#define BASS_ERROR_SSL          10
#define BASS_ERROR_REINIT       11
#define BASS_ERROR_ALREADY      14
#define BASS_ERROR_NOTAUDIO     17
#define BASS_ERROR_NOCHAN       18
#define BASS_ERROR_ILLTYPE      19
#define BASS_ERROR_ILLPARAM     20
#define BASS_ERROR_NO3D         21
#define BASS_ERROR_NOEAX        22
#define BASS_ERROR_DEVICE       23
#define BASS_ERROR_NOPLAY       24
#define BASS_ERROR_FREQ         25
#define BASS_ERROR_NOTFILE      27
#define BASS_ERROR_NOHW         29
#define BASS_ERROR_EMPTY        31
#define BASS_ERROR_NONET        32
#define BASS_ERROR_CREATE       33
#define BASS_ERROR_NOFX         34
#define BASS_ERROR_NOTAVAIL     37
#define BASS_ERROR_DECODE       38
#define BASS_ERROR_DX           39
#define BASS_ERROR_TIMEOUT      40
#define BASS_ERROR_FILEFORM     41
#define BASS_ERROR_SPEAKER      42
#define BASS_ERROR_VERSION      43
#define BASS_ERROR_CODEC        44
#define BASS_ERROR_ENDED        45
#define BASS_ERROR_BUSY         46
#define BASS_ERROR_UNSTREAMABLE 47
#define BASS_ERROR_PROTOCOL     48
#define BASS_ERROR_DENIED       49
#define BASS_ERROR_UNKNOWN      (-1)

/* Sample and stream flags */
#define BASS_SAMPLE_8BITS       1
#define BASS_SAMPLE_MONO        2
#define BASS_SAMPLE_FLOAT       0x100
#define BASS_STREAM_AUTOFREE    0x40000
#define BASS_STREAM_DECODE      0x200000
#define BASS_UNICODE            0x80000000u

/* Channel types (BASS_CHANNELINFO.ctype) */
#define BASS_CTYPE_STREAM        0x10000
#define BASS_CTYPE_STREAM_MIXER  0x10800
#define BASS_CTYPE_STREAM_SPLIT  0x10801

/* BASS_ChannelIsActive */
#define BASS_ACTIVE_STOPPED     0
#define BASS_ACTIVE_PLAYING     1
#define BASS_ACTIVE_STALLED     2
#define BASS_ACTIVE_PAUSED      3

/* Position modes */
#define BASS_POS_BYTE           0
#define BASS_POS_FLUSH          0x1000000
#define BASS_POS_RESET          0x2000000

/* Attributes */
#define BASS_ATTRIB_FREQ        1
#define BASS_ATTRIB_VOL         2
#define BASS_ATTRIB_PAN         3

/* BASS_ChannelGetData length flags */
#define BASS_DATA_AVAILABLE     0
#define BASS_DATA_FIXED         0x20000000
#define BASS_DATA_FLOAT         0x40000000
#define BASS_DATA_FFT256        0x80000000u /* 256 frames -> 128 magnitudes */
#define BASS_DATA_FFT512        0x80000001u
#define BASS_DATA_FFT1024       0x80000002u
#define BASS_DATA_FFT2048       0x80000003u
#define BASS_DATA_FFT4096       0x80000004u /* 4096 frames -> 2048 magnitudes */
#define BASS_DATA_FFT8192       0x80000005u
#define BASS_DATA_FFT16384      0x80000006u
#define BASS_DATA_FFT32768      0x80000007u /* 32768 frames -> 16384 magnitudes */

/* BASS_ChannelGetLevelEx / mixer and device level flags */
#define BASS_LEVEL_MONO         1
#define BASS_LEVEL_STEREO       2
#define BASS_LEVEL_RMS          4
#define BASS_LEVEL_VOLPAN       8
#define BASS_LEVEL_NOREMOVE     16

typedef uint32_t STREAMPROC(HSTREAM handle, void *buffer, uint32_t length, void *user);
#define STREAMPROC_DUMMY        ((STREAMPROC *)0)
#define STREAMPROC_PUSH         ((STREAMPROC *)-1)
#define BASS_STREAMPROC_END     0x80000000u

typedef void DSPPROC(HDSP handle, uint32_t channel, void *buffer, uint32_t length, void *user);

typedef struct BASS_CHANNELINFO {
    uint32_t freq;
    uint32_t chans;
    uint32_t flags;
    uint32_t ctype;
    uint32_t origres;
    uint32_t plugin;
    uint32_t sample;
    const char *filename;
} BASS_CHANNELINFO;

AUDIOLIB_API BOOL BASS_Init(int device, uint32_t freq, uint32_t flags, void *win, const void *clsid);
AUDIOLIB_API BOOL BASS_Free(void);
AUDIOLIB_API int BASS_ErrorGetCode(void);
/* Device cycles, over the process's life, that a device thread could not serve in time: JACK's
 * xruns, cycles and blocks skipped while BASS_ASIO_Lock or BASS_WASAPI_Lock was held, and reads
 * on a device thread that found a channel, a source, the handle table or a splitter's source
 * busy and went on without it rather than wait. */
AUDIOLIB_API QWORD AUDIOLIB_GetXruns(void);
/* Frames that live mixer sources (routes) dropped, over the process's life, to work off a
 * backlog left by a stall and so hold the latency they settled at. */
AUDIOLIB_API QWORD AUDIOLIB_GetDroppedFrames(void);
/* The same cycles by where they happened, and the device callbacks that overran their period
 * (which the server then counts among its own xruns; AUDIOLIB_GetXruns leaves them out).
 * Returns 0 for an unknown site. */
#define AUDIOLIB_XRUN_SERVER 0        /* the JACK server reported an xrun */
#define AUDIOLIB_XRUN_DEVICE_LOCK 1   /* BASS_ASIO_Lock / BASS_WASAPI_Lock held: block skipped */
#define AUDIOLIB_XRUN_CHANNEL_BUSY 2  /* a device thread's read found the channel locked */
#define AUDIOLIB_XRUN_SOURCE_BUSY 3   /* a mixer's or splitter's source was locked mid-pull */
#define AUDIOLIB_XRUN_HANDLES_BUSY 4  /* the handle table was being changed during a look-up */
#define AUDIOLIB_XRUN_SPLIT_BUSY 5    /* another thread was pulling a splitter's source */
#define AUDIOLIB_XRUN_OVERRUN 6       /* a JACK process callback took longer than its period */
#define AUDIOLIB_XRUN_OVERRUN_CPU 7   /* ... and its own CPU time did too (not preempted: too much work) */
#define AUDIOLIB_XRUN_SITES 8
AUDIOLIB_API QWORD AUDIOLIB_GetXrunsAt(uint32_t site);
/* How long JACK process callbacks took, as a histogram over fractions of the period: bucket i
 * counts callbacks up to AUDIOLIB_CALLBACK_BUCKET_PERCENT[i] % of it, the last one the rest.
 * Fills up to `count` buckets and returns how many there are; *maxUs and *maxCpuUs (if given)
 * get the longest callback in microseconds, by the clock and by the thread's own CPU time. */
#define AUDIOLIB_CALLBACK_BUCKETS 9
#define AUDIOLIB_CALLBACK_BUCKET_PERCENT {5, 10, 25, 50, 75, 100, 150, 300, 0}
AUDIOLIB_API uint32_t AUDIOLIB_GetCallbackHistogram(QWORD *buckets, uint32_t count, QWORD *maxUs, QWORD *maxCpuUs);
AUDIOLIB_API uint32_t BASS_GetVersion(void);

AUDIOLIB_API HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC *proc, void *user);
AUDIOLIB_API uint32_t BASS_StreamPutData(HSTREAM handle, const void *buffer, uint32_t length);
AUDIOLIB_API BOOL BASS_StreamFree(HSTREAM handle);

AUDIOLIB_API BOOL BASS_ChannelGetInfo(uint32_t handle, BASS_CHANNELINFO *info);
AUDIOLIB_API uint32_t BASS_ChannelGetData(uint32_t handle, void *buffer, uint32_t length);
AUDIOLIB_API QWORD BASS_ChannelSeconds2Bytes(uint32_t handle, double pos);
AUDIOLIB_API double BASS_ChannelBytes2Seconds(uint32_t handle, QWORD pos);
AUDIOLIB_API BOOL BASS_ChannelSetPosition(uint32_t handle, QWORD pos, uint32_t mode);
AUDIOLIB_API uint32_t BASS_ChannelFlags(uint32_t handle, uint32_t flags, uint32_t mask);
AUDIOLIB_API BOOL BASS_ChannelLock(uint32_t handle, BOOL lock);
AUDIOLIB_API BOOL BASS_ChannelPlay(uint32_t handle, BOOL restart);
AUDIOLIB_API BOOL BASS_ChannelStop(uint32_t handle);
AUDIOLIB_API uint32_t BASS_ChannelIsActive(uint32_t handle);
AUDIOLIB_API BOOL BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value);
AUDIOLIB_API BOOL BASS_ChannelGetAttribute(uint32_t handle, uint32_t attrib, float *value);

AUDIOLIB_API HFX BASS_ChannelSetFX(uint32_t handle, uint32_t type, int priority);
AUDIOLIB_API BOOL BASS_ChannelRemoveFX(uint32_t handle, HFX fx);
AUDIOLIB_API BOOL BASS_FXSetParameters(HFX handle, const void *params);
AUDIOLIB_API BOOL BASS_FXGetParameters(HFX handle, void *params);

AUDIOLIB_API HDSP BASS_ChannelSetDSP(uint32_t handle, DSPPROC *proc, void *user, int priority);
AUDIOLIB_API BOOL BASS_ChannelRemoveDSP(uint32_t handle, HDSP dsp);

#ifdef __cplusplus
}
#endif

#endif
