/* audiolib effects: the volume and peaking-equalizer effects for BASS_ChannelSetFX. */
#ifndef AUDIOLIB_FX_H
#define AUDIOLIB_FX_H

#include "audiolib/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BASS_FX_BFX_VOLUME      0x10003
#define BASS_FX_BFX_PEAKEQ      0x10004

#define BASS_BFX_CHANALL        (-1)
#define BASS_BFX_CHANNONE       0
#define BASS_BFX_CHAN1          1
#define BASS_BFX_CHAN2          2

/* Linear gain; lChannel 0 or BASS_BFX_CHANALL = every channel. */
typedef struct BASS_BFX_VOLUME {
    int lChannel;
    float fVolume;
} BASS_BFX_VOLUME;

/* One peaking band per lBand (created on first set); width in octaves by fBandwidth
 * when fQ is 0; fGain in dB. */
typedef struct BASS_BFX_PEAKEQ {
    int lBand;
    float fBandwidth;
    float fQ;
    float fCenter;
    float fGain;
    int lChannel;
} BASS_BFX_PEAKEQ;

AUDIOLIB_API uint32_t BASS_FX_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif
