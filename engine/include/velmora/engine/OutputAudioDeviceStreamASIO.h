// Aims: the output channel pair and the single output channel of an ASIO driver. Each has a
// mixer of its own whose tap is placed on the driver outputs by a placement matrix in the
// driver-wide output mixer.
#pragma once

#include <cstdint>

#include "velmora/engine/OutputAudioDeviceStream.h"

namespace velmora {

class TOutputAudioDeviceStreamASIO : public TOutputAudioDeviceStream {
public:
  int32_t Channel1 = 0; // zero-based driver output channels 2k and 2k+1
  int32_t Channel2 = 0;
};

class TOutputAudioDeviceStreamASIOChannel : public TOutputAudioDeviceStream {
public:
  int32_t ChannelNumber = 0; // zero-based driver output channel
  TOutputAudioDeviceStreamASIOChannel() { Channels = 1; }
};

} // namespace velmora
