// Aims: the user-interface load's recording made by the recorder itself: the driver's root
// records all its open mono channels to FLAC, stopped and started as the load goes.
#pragma once

#include <string>

#include "UiLoadScenario.h"
#include "velmora/recording/Recording.h"

namespace velmora::testing {

inline void UseRecorder(UiLoadRoute &route, TASIODeviceUsage &usage, const std::string &file) {
  TInputAudioDeviceStream *root = usage.RootInputDevice;
  route.StartRecording = [root, file] {
    TAudioDeviceRecording &r = root->DeviceRecording;
    r.EncodingPresetType = eptFLAC;
    r.BitDepth = abd16bit;
    r.SampleRate = 48000;
    r.Channels = -3;
    r.FileName = file;
    recording::StartRecording(*root);
  };
  route.StopRecording = [root, &route] {
    recording::StopRecording(*root);
    route.File = root->DeviceRecording.FileNameActual;
  };
}

} // namespace velmora::testing
