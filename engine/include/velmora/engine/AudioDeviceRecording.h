// Aims: the recording state and settings a device stream carries (a value type). The recording
// library fills the run-time fields when a recording starts and clears them when it stops.
#pragma once

#include <cstdint>
#include <string>

#include "velmora/engine/DeviceTypes.h"

namespace velmora {

// The worker thread of a running recording; defined by the recording library.
class TThreadOutputProcessing;

struct TAudioDeviceRecording {
  std::string FileName;
  std::string FileNameActual;
  bool RecordingActive = false;
  bool RecordingPaused = false;
  int32_t SampleRate = 44100;
  // A channel count, or a mode: -1 as the source, -2 all active ASIO pairs, -3 all active ASIO
  // mono channels, -4 every assigned input (record-all device).
  int32_t Channels = 2;
  TAudioBitDepth BitDepth = abd32bitfloat;
  int32_t BitRate = 320; // kbit/s
  TEncodingPresetType EncodingPresetType = eptUnknown;
  double RecordingStartTime = 0.0; // days, as a date-time
  TThreadOutputProcessing *ProcessingThread = nullptr; // owned by the recording library
  uint32_t RecordingPushStream = 0;
  uint32_t RecordingMixerStream = 0;
  uint32_t RecordingEncoder = 0;
};

} // namespace velmora
