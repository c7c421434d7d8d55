// Aims: the record one ASIO driver shares among its root streams and all its pair and mono
// streams, inputs and outputs alike: how many open streams keep the driver running, the
// driver-wide input push stream and output mixer, and the driver's stream lists.
//
// Threads: the user-interface thread changes everything here. The driver thread reads InChannel,
// OutMixer, InChannelRefCount and InputDevicesAssigned and writes OutputLevels (and the inputs'
// InputBufferSize); the first three are atomic so that its reads are well defined while a stream
// opens. OutputLevels (atomic levels) is only resized, and InputDevicesAssigned only changed, while
// the driver lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/engine/AtomicPeaks.h"
#include "velmora/engine/DeviceTypes.h"

namespace velmora {

class TInputAudioDeviceStream;
class TOutputAudioDeviceStream;

class TASIODeviceUsage {
public:
  std::string Name; // driver number, one blank, driver name
  int32_t RefCount = 0;
  std::atomic<uint32_t> InChannel{0};
  std::atomic<uint32_t> OutMixer{0};
  std::atomic<int32_t> InChannelRefCount{0};
  std::vector<TInputAudioDeviceStream *> InputDevicesAssigned; // streams not owned
  int32_t InputCount = 0;
  int32_t OutputCount = 0;
  std::vector<TInputAudioDeviceStream *> InputDevices;   // pairs and mono, discovery order
  std::vector<TOutputAudioDeviceStream *> OutputDevices; // pairs and mono, discovery order
  TInputAudioDeviceStream *RootInputDevice = nullptr;
  TOutputAudioDeviceStream *RootOutputDevice = nullptr;
  int32_t LockCount = 0;
  TAtomicPeaks OutputLevels;
  // The driver callback's context: set when the driver starts, True when an output started it
  // (the callback then also refreshes the routed inputs' InputBufferSize). The record, not the
  // starting stream, is the callback's user value because it outlives every stream of the
  // driver.
  bool DriverStartedByOutput = false;
  // The rate and sample format the driver was started with. Streams opened while it runs keep
  // to them where the driver's own buffers are concerned (the driver-wide output mixer).
  int32_t DriverSampleRate = 0;
  TAudioBitDepth DriverBitDepth = abd32bitfloat;

  TASIODeviceUsage() = default;
  TASIODeviceUsage(const TASIODeviceUsage &) = delete;
  TASIODeviceUsage &operator=(const TASIODeviceUsage &) = delete;
  virtual ~TASIODeviceUsage() = default;

  // 2 x the input pairs that have a route.
  int32_t GetActiveInputChannelCount() const;
  // The mono inputs that have a route.
  int32_t GetActiveInputChannelCountMono() const;
  // 2 x the open output pairs.
  int32_t GetActiveOutputChannelCount() const;
  // The open mono outputs.
  int32_t GetActiveOutputChannelCountMono() const;

  // Stops the driver selected on this thread (BASS_ASIO_SetDevice) and frees the driver-wide
  // input stream and output mixer: what is left to do when the driver's last user closes.
  void ReleaseDriver();
};

} // namespace velmora
