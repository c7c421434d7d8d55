// Aims: the input channel pair and the single input channel of an ASIO driver. Their
// SourceChannel is a splitter of the driver root's Channel with a channel map.
#pragma once

#include <cstdint>

#include "velmora/engine/InputAudioDeviceStream.h"

namespace velmora {

class TInputAudioDeviceStreamASIO : public TInputAudioDeviceStream {
public:
  int32_t Channel1 = 0; // zero-based driver input channels 2k and 2k+1
  int32_t Channel2 = 0;
  TInputAudioDeviceStreamASIO() { FSourceIsRootSplitter = true; }
};

class TInputAudioDeviceStreamASIOChannel : public TInputAudioDeviceStream {
public:
  int32_t ChannelNumber = 0; // zero-based driver input channel
  TInputAudioDeviceStreamASIOChannel() {
    FSourceIsRootSplitter = true;
    Channels = 1;
  }
};

} // namespace velmora
