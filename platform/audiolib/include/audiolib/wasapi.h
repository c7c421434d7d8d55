/* audiolib WASAPI slot, served by the PulseAudio protocol (PulseAudio or PipeWire).
 * Outputs are the server's sinks, inputs its sources, and every sink's monitor is listed as
 * a loopback input. Device numbers are stable for the whole run; devices that appear later get
 * the next numbers, and a device that goes away keeps its number (see BASS_WASAPI_SetNotify). */
#ifndef AUDIOLIB_WASAPI_H
#define AUDIOLIB_WASAPI_H

#include "audiolib/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of this slot (besides the core ones) */
#define BASS_ERROR_WASAPI          5000 /* no server reachable */
#define BASS_ERROR_WASAPI_BUFFER   5001
#define BASS_ERROR_WASAPI_CATEGORY 5002
#define BASS_ERROR_WASAPI_DENIED   5003

/* Device flags (BASS_WASAPI_DEVICEINFO.flags) */
#define BASS_DEVICE_ENABLED     1
#define BASS_DEVICE_DEFAULT     2
#define BASS_DEVICE_INIT        4
#define BASS_DEVICE_LOOPBACK    8
#define BASS_DEVICE_INPUT       16
#define BASS_DEVICE_UNPLUGGED   32
#define BASS_DEVICE_DISABLED    64

/* Device types */
#define BASS_WASAPI_TYPE_NETWORKDEVICE 0
#define BASS_WASAPI_TYPE_SPEAKERS      1
#define BASS_WASAPI_TYPE_LINELEVEL     2
#define BASS_WASAPI_TYPE_HEADPHONES    3
#define BASS_WASAPI_TYPE_MICROPHONE    4
#define BASS_WASAPI_TYPE_HEADSET       5
#define BASS_WASAPI_TYPE_HANDSET       6
#define BASS_WASAPI_TYPE_DIGITAL       7
#define BASS_WASAPI_TYPE_SPDIF         8
#define BASS_WASAPI_TYPE_HDMI          9
#define BASS_WASAPI_TYPE_UNKNOWN       10

/* BASS_WASAPI_Init flags */
#define BASS_WASAPI_EXCLUSIVE   1
#define BASS_WASAPI_AUTOFORMAT  2
#define BASS_WASAPI_BUFFER      4
#define BASS_WASAPI_EVENT       0x10
#define BASS_WASAPI_SAMPLES     0x20
#define BASS_WASAPI_DITHER      0x40
#define BASS_WASAPI_RAW         0x80
#define BASS_WASAPI_ASYNC       0x100

/* BASS_WASAPI_INFO.format */
#define BASS_WASAPI_FORMAT_FLOAT 0
#define BASS_WASAPI_FORMAT_8BIT  1
#define BASS_WASAPI_FORMAT_16BIT 2
#define BASS_WASAPI_FORMAT_24BIT 3
#define BASS_WASAPI_FORMAT_32BIT 4

typedef struct BASS_WASAPI_DEVICEINFO {
    const char *name;
    const char *id;
    uint32_t type;
    uint32_t flags;
    float minperiod;
    float defperiod;
    uint32_t mixfreq;
    uint32_t mixchans;
} BASS_WASAPI_DEVICEINFO;

typedef struct BASS_WASAPI_INFO {
    uint32_t initflags;
    uint32_t freq;
    uint32_t chans;
    uint32_t format;
    uint32_t buflen;
    float volmax;
    float volmin;
    float volstep;
} BASS_WASAPI_INFO;

/* Capture: return non-zero to continue. Render: return the bytes written. Fewer is no gap: the
 * device plays on from what its server holds and asks again as that drains (a live source is
 * asked for about what was played since); silence goes in only where the server's buffer ran
 * low, and for a block that BASS_WASAPI_Lock held off. Runs on the server's thread. Samples are
 * 32-bit float. */
typedef uint32_t WASAPIPROC(void *buffer, uint32_t length, void *user);

/* Devices that come and go: a device added, or back under its old number (ENABLED), or removed
 * (DISABLED: it stays listed without BASS_DEVICE_ENABLED, and Init on it fails with
 * BASS_ERROR_NOTAVAIL). Called on the slot's server connection thread: hand the work on. */
#define BASS_WASAPI_NOTIFY_ENABLED  0
#define BASS_WASAPI_NOTIFY_DISABLED 1
typedef void WASAPINOTIFYPROC(uint32_t notify, uint32_t device, void *user);

AUDIOLIB_API BOOL BASS_WASAPI_GetDeviceInfo(uint32_t device, BASS_WASAPI_DEVICEINFO *info);
AUDIOLIB_API BOOL BASS_WASAPI_SetNotify(WASAPINOTIFYPROC *proc, void *user);
AUDIOLIB_API BOOL BASS_WASAPI_Init(int device, uint32_t freq, uint32_t chans, uint32_t flags, float buffer, float period, WASAPIPROC *proc, void *user);
AUDIOLIB_API BOOL BASS_WASAPI_Free(void);
AUDIOLIB_API BOOL BASS_WASAPI_SetDevice(uint32_t device);
AUDIOLIB_API uint32_t BASS_WASAPI_GetDevice(void);
AUDIOLIB_API BOOL BASS_WASAPI_GetInfo(BASS_WASAPI_INFO *info);
AUDIOLIB_API BOOL BASS_WASAPI_Start(void);
AUDIOLIB_API BOOL BASS_WASAPI_Stop(BOOL reset);
AUDIOLIB_API BOOL BASS_WASAPI_IsStarted(void);
AUDIOLIB_API BOOL BASS_WASAPI_GetLevelEx(float *levels, float length, uint32_t flags);
/* buffer NULL (or length BASS_DATA_AVAILABLE): bytes buffered towards/from the device. */
AUDIOLIB_API uint32_t BASS_WASAPI_GetData(void *buffer, uint32_t length);
AUDIOLIB_API BOOL BASS_WASAPI_Lock(BOOL lock);
/* Input devices: how long ago (microseconds) the next frame its WASAPIPROC will get was captured,
 * asked of the server now. Negative when that frame lies ahead of the clock (a monitor of an output
 * that has rendered ahead delivers nothing until the clock reaches it). Not on the callback's thread. */
AUDIOLIB_API BOOL AUDIOLIB_WASAPI_GetCaptureDelay(int64_t *usec);

#ifdef __cplusplus
}
#endif

#endif
