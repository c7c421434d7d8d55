// Aims: the enumerations and small array types shared by the device model. Enumerations keep
// their declaration order: the state file stores their ordinal values.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

enum TDeviceType : int32_t {
  dtUnknown = 0,   // never opened; opening raises
  dtDS = 1,        // declared only: discovery creates no device of this type
  dtWASAPI = 2,
  dtASIO = 3,
  dtNULL = 4,      // the virtual output that plays nowhere
  dtRecordAll = 5, // the virtual record-all input
};

enum TAudioBitDepth : int32_t {
  abd16bit = 0,
  abd24bit = 1,
  abd32bit = 2,
  abd32bitfloat = 3,
};

enum TAudioDeviceSoloState : int32_t {
  adssNone = 0,
  adssSoloMuted = 1,
  adssSoloing = 2,
};

enum TEncodingPresetType : int32_t {
  eptUnknown = 0,
  eptLAME,
  eptFLAC,
  eptCmdLine,
  eptMO3,
  eptTooLame,
  eptWAV, // 6
  eptMPEGFrameCopy,
  eptAACMP4,
  eptOpus,
  eptOpusEnc,
  eptOGGVorbis,
  eptMonkeysAudio,
  eptQAAC,
  eptWMA,
  eptAC3,
  eptAAC, // 16
};

// One peak (0.0 to 1.0 of full scale) per channel.
using TChannelsPeaks = std::vector<float>;
// A plugin's parameter values (0..1), one per parameter index.
using TVSTDSPPluginParams = std::vector<float>;

} // namespace velmora
