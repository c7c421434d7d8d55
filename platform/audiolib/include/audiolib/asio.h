/* audiolib ASIO slot, served by JACK. Driver 0 is the default JACK server; the servers named
 * in AUDIOLIB_JACK_SERVERS (comma-separated) follow. A driver's channels are one port per
 * physical capture and playback port of that server. Errors: BASS_ASIO_ErrorGetCode. */
#ifndef AUDIOLIB_ASIO_H
#define AUDIOLIB_ASIO_H

#include "audiolib/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BASS_ASIO_THREAD        1
#define BASS_ASIO_JOINORDER     2

#define BASS_ASIO_FORMAT_16BIT  16
#define BASS_ASIO_FORMAT_24BIT  17
#define BASS_ASIO_FORMAT_32BIT  18
#define BASS_ASIO_FORMAT_FLOAT  19
#define BASS_ASIO_FORMAT_DSD_LSB 32
#define BASS_ASIO_FORMAT_DSD_MSB 33
#define BASS_ASIO_FORMAT_DITHER 0x100

typedef struct BASS_ASIO_DEVICEINFO {
    const char *name;
    const char *driver;
} BASS_ASIO_DEVICEINFO;

typedef struct BASS_ASIO_INFO {
    char name[32];
    uint32_t version;
    uint32_t inputs;
    uint32_t outputs;
    uint32_t bufmin;
    uint32_t bufmax;
    uint32_t bufpref;
    int bufgran;
    uint32_t initflags;
} BASS_ASIO_INFO;

typedef struct BASS_ASIO_CHANNELINFO {
    uint32_t group;
    uint32_t format;
    char name[32];
} BASS_ASIO_CHANNELINFO;

/* Runs on the server's process thread; returns the bytes produced (outputs) or consumed. */
typedef uint32_t ASIOPROC(BOOL input, uint32_t channel, void *buffer, uint32_t length, void *user);

/* Channels that come and go: a driver's channels are its server's physical ports in the order
 * they were first seen. New ports (a card plugged in, a client with physical ports) become new
 * channels after the others; a port that goes away stays a channel that is not present
 * (BASS_ASIO_ChannelIsPresent) and cannot be enabled (BASS_ERROR_NOTAVAIL) until it is back
 * under the same name. The callback runs on the slot's watching thread: hand the work on. */
#define BASS_ASIO_NOTIFY_CHANNELS 0x100
typedef void ASIONOTIFYPROC(uint32_t notify, uint32_t driver, void *user);

AUDIOLIB_API BOOL BASS_ASIO_SetUnicode(BOOL unicode);
AUDIOLIB_API BOOL BASS_ASIO_GetDeviceInfo(uint32_t device, BASS_ASIO_DEVICEINFO *info);
AUDIOLIB_API BOOL BASS_ASIO_Init(int device, uint32_t flags);
AUDIOLIB_API BOOL BASS_ASIO_Free(void);
AUDIOLIB_API BOOL BASS_ASIO_GetInfo(BASS_ASIO_INFO *info);
AUDIOLIB_API BOOL BASS_ASIO_ChannelGetInfo(BOOL input, uint32_t channel, BASS_ASIO_CHANNELINFO *info);
AUDIOLIB_API BOOL BASS_ASIO_SetDevice(uint32_t device);
AUDIOLIB_API BOOL BASS_ASIO_SetChannelsNotify(ASIONOTIFYPROC *proc, void *user);
AUDIOLIB_API BOOL BASS_ASIO_ChannelIsPresent(BOOL input, uint32_t channel);
AUDIOLIB_API uint32_t BASS_ASIO_GetDevice(void);
AUDIOLIB_API BOOL BASS_ASIO_SetDSD(BOOL dsd);
AUDIOLIB_API BOOL BASS_ASIO_ChannelEnable(BOOL input, uint32_t channel, ASIOPROC *proc, void *user);
AUDIOLIB_API BOOL BASS_ASIO_ChannelJoin(BOOL input, uint32_t channel, int channel2);
AUDIOLIB_API BOOL BASS_ASIO_ChannelSetFormat(BOOL input, uint32_t channel, uint32_t format);
AUDIOLIB_API BOOL BASS_ASIO_ChannelSetRate(BOOL input, uint32_t channel, double rate);
AUDIOLIB_API BOOL BASS_ASIO_SetRate(double rate);
AUDIOLIB_API double BASS_ASIO_GetRate(void);
AUDIOLIB_API BOOL BASS_ASIO_Start(uint32_t buflen, uint32_t threads);
AUDIOLIB_API BOOL BASS_ASIO_Stop(void);
AUDIOLIB_API BOOL BASS_ASIO_IsStarted(void);
AUDIOLIB_API BOOL BASS_ASIO_Lock(BOOL lock);
AUDIOLIB_API BOOL BASS_ASIO_ControlPanel(void);
AUDIOLIB_API int BASS_ASIO_ErrorGetCode(void);

#ifdef __cplusplus
}
#endif

#endif
