// Aims: our own description of the VST 2 plugin binary interface, as far as the host uses it:
// the effect structure a plugin's entry point returns, the opcodes the host sends through its
// dispatcher, the opcodes a plugin sends to the host callback, the flags, the editor rectangle
// and the time information. Written from the published interface; field order and sizes are
// what plugins compiled for 64-bit Linux expect.
#pragma once

#include <cstdint>

namespace audiolib::vst2 {

struct AEffect;

using HostCallback = intptr_t (*)(AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);
using ProcessProc = void (*)(AEffect *effect, float **inputs, float **outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect *effect, double **inputs, double **outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect *effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect *effect, int32_t index);
using EntryPoint = AEffect *(*)(HostCallback host);

constexpr int32_t kEffectMagic = 0x56737450; // 'VstP'

struct AEffect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc processAccumulating; // old accumulating form, unused
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t hostReserved1; // the host keeps its instance pointer here
    intptr_t hostReserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void *object;
    void *user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// Effect flags.
constexpr int32_t kFlagHasEditor = 1 << 0;
constexpr int32_t kFlagCanReplacing = 1 << 4;
constexpr int32_t kFlagProgramChunks = 1 << 5;
constexpr int32_t kFlagIsSynth = 1 << 8;

// Opcodes the host sends to the plugin.
enum EffectOpcode : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effGetProgramName = 5,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetProgramNameIndexed = 29,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetVstVersion = 58,
    effStartProcess = 71,
    effStopProcess = 72,
};

// Opcodes the plugin sends to the host.
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

struct ERect {
    int16_t top, left, bottom, right;
};

// Time information (audioMasterGetTime).
struct TimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

constexpr int32_t kTimeTransportPlaying = 1 << 1;
constexpr int32_t kTimeTempoValid = 1 << 10;
constexpr int32_t kTimeSigValid = 1 << 13;

// Host VST version we report (2.4).
constexpr int32_t kHostVstVersion = 2400;

// Length of the string buffers handed to the plugin; plugins often write more than the
// interface's nominal limits, so every buffer is at least this long and zeroed.
constexpr int kStringBuffer = 256;

} // namespace audiolib::vst2
