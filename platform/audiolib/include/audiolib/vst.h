/* audiolib VST host: Linux VST 2 plugins (.so) hosted in-process as channel DSPs.
 *
 * BASS_VST_ChannelSetDSP with channel 0 loads a plugin without a channel (a probe: GetInfo,
 * parameters and programs work, nothing is processed). BASS_VST_EmbedEditor takes an X11 window
 * id as parent and fails with BASS_ERROR_NOTAVAIL for a plugin without editor,
 * BASS_ERROR_DRIVER when no X server answers (DISPLAY unset or no server behind it) and
 * BASS_ERROR_HANDLE for a parent that is no window; a null parent detaches the editor. */
#ifndef AUDIOLIB_VST_H
#define AUDIOLIB_VST_H

#include "audiolib/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BASS_VST_KEEP_CHANS     1

typedef struct BASS_VST_INFO {
    uint32_t channelHandle;
    uint32_t uniqueID;
    char effectName[80];
    uint32_t effectVersion;
    uint32_t effectVstVersion;
    uint32_t hostVstVersion;
    char productName[80];
    char vendorName[80];
    uint32_t vendorVersion;
    uint32_t chansIn;
    uint32_t chansOut;
    uint32_t initialDelay;
    uint32_t hasEditor;
    uint32_t editorWidth;
    uint32_t editorHeight;
    void *aeffect;
    uint32_t isInstrument;
    uint32_t dspHandle;
} BASS_VST_INFO;

AUDIOLIB_API uint32_t BASS_VST_ChannelSetDSP(uint32_t channel, const void *file, uint32_t flags, int priority);
AUDIOLIB_API BOOL BASS_VST_ChannelRemoveDSP(uint32_t channel, uint32_t vst);
AUDIOLIB_API BOOL BASS_VST_GetInfo(uint32_t vst, BASS_VST_INFO *info);
AUDIOLIB_API int BASS_VST_GetParamCount(uint32_t vst);
AUDIOLIB_API float BASS_VST_GetParam(uint32_t vst, int index);
AUDIOLIB_API BOOL BASS_VST_SetParam(uint32_t vst, int index, float value);
AUDIOLIB_API int BASS_VST_GetProgramCount(uint32_t vst);
AUDIOLIB_API const char *BASS_VST_GetProgramName(uint32_t vst, int index);
AUDIOLIB_API BOOL BASS_VST_SetProgram(uint32_t vst, int index);
AUDIOLIB_API BOOL BASS_VST_EmbedEditor(uint32_t vst, void *parent);

#ifdef __cplusplus
}
#endif

#endif
