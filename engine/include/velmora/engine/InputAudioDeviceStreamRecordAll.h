// Aims: the virtual input that records every active input into one multi-channel file. It is
// never opened or closed and counts as open always.
#pragma once

#include <vector>

#include "velmora/engine/InputAudioDeviceStream.h"

namespace velmora {

class TInputAudioDeviceStreamRecordAll : public TInputAudioDeviceStream {
public:
  std::vector<TInputAudioDeviceStream *> InputDevicesAssigned; // streams not owned

  TInputAudioDeviceStreamRecordAll() {
    DeviceType = dtRecordAll;
    DeviceRecording.Channels = -4;
  }
  ~TInputAudioDeviceStreamRecordAll() override { InputDevicesAssigned.clear(); }

  bool Initialized() const override { return true; }
  bool IsInputDeviceAssigned(const TInputAudioDeviceStream *stream) const;
};

} // namespace velmora
