// Aims: the record one ASIO driver shares among its root streams and all its pair and mono
// streams, inputs and outputs alike: how many open streams keep the driver running, the
// driver-wide input push streams and output mixers, and the driver's stream lists.
//
// Channel groups: one stream carries at most GroupChannels channels, so the driver's channels of
// each direction are carried in groups: group g holds channels g*GroupChannels onwards, with its
// own push stream, output mixer and driver callback (joined channels), and writes its own range of
// OutputLevels. The first group's streams are InChannel and OutMixer. The root streams (the whole
// driver) cover the first group only; pairs and mono channels of later groups read from, or play
// into, their own group's streams.
//
// Threads: the user-interface thread changes everything here. The driver thread reads InChannel,
// OutMixer, InChannelRefCount and InputDevicesAssigned and writes OutputLevels (and the inputs'
// InputBufferSize); the first three are atomic so that its reads are well defined while a stream
// opens. OutputLevels (atomic levels) is only resized, and InputDevicesAssigned only changed, while
// the driver lock is held.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/engine/AtomicPeaks.h"
#include "velmora/engine/DeviceTypes.h"

namespace velmora {

class TAudioDeviceStream;
class TInputAudioDeviceStream;
class TOutputAudioDeviceStream;

class TASIODeviceUsage {
public:
  std::string Name; // driver number, one blank, driver name
  int32_t RefCount = 0;
  std::atomic<uint32_t> InChannel{0};
  std::atomic<uint32_t> OutMixer{0};
  static constexpr uint32_t GroupChannels = 32; // the channel cap of one stream
  static constexpr size_t MaxGroups = 16;        // channels beyond MaxGroups * GroupChannels stay unused
  // The push streams and output mixers of groups 1 and on.
  std::array<std::atomic<uint32_t>, MaxGroups - 1> LaterInChannels{};
  std::array<std::atomic<uint32_t>, MaxGroups - 1> LaterOutMixers{};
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

  std::atomic<uint32_t> &InChannelOf(size_t group) { return group == 0 ? InChannel : LaterInChannels[group - 1]; }
  std::atomic<uint32_t> &OutMixerOf(size_t group) { return group == 0 ? OutMixer : LaterOutMixers[group - 1]; }
  // The group of a driver channel, and the number of groups and the channels of a group for a
  // direction of `count` channels.
  static size_t GroupOf(int32_t channel) { return channel < 0 ? 0 : static_cast<size_t>(channel) / GroupChannels; }
  static size_t GroupCount(uint32_t count);
  static uint32_t GroupSize(uint32_t count, size_t group);
  // The group a stream of this driver reads or plays (0 for the roots).
  static size_t GroupOfStream(const TAudioDeviceStream &stream);
  // What an input pair's or mono channel's splitter reads: the root's channel in the first group,
  // the group's push stream in later ones.
  uint32_t InputSplitSourceOf(const TAudioDeviceStream &stream);

  // 2 x the input pairs that have a route.
  int32_t GetActiveInputChannelCount() const;
  // The mono inputs that have a route.
  int32_t GetActiveInputChannelCountMono() const;
  // 2 x the open output pairs.
  int32_t GetActiveOutputChannelCount() const;
  // The open mono outputs.
  int32_t GetActiveOutputChannelCountMono() const;

  // Stops the driver selected on this thread (BASS_ASIO_SetDevice) and frees the driver-wide
  // input streams and output mixers: what is left to do when the driver's last user closes.
  void ReleaseDriver();
};

} // namespace velmora
