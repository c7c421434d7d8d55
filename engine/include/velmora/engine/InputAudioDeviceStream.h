// Aims: an input device (WASAPI capture or loopback device, ASIO driver root, pair or mono
// channel): opening it into a chain of library channels, its routes to outputs, closing it
// when its last route goes.
//
// Chain of an open input: SourceChannel (capture push stream, or a splitter of the driver's
// input stream or of the root's Channel) with volume, equalizer and plugins on it; decoding
// splitters of it: Channel (the tap, pulls), VisualisationChannelWaveform, MonitorSplitChannel
// and RecorderSplitChannel (slaves). Each route is a splitter of Channel feeding an output mixer.
//
// Threads: every method runs on the user-interface thread. The capture and driver callbacks
// (WASAPIInputProc, ASIODeviceProc) run on the library's threads and touch only the push
// streams, the driver mixer, OutputLevels and InputBufferSize; a WASAPI capture also reads the
// open "No output" devices' mix.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/engine/AtomicPeaks.h"
#include "velmora/engine/AudioDevice.h"
#include "velmora/engine/OutputChannel.h"

namespace velmora {

class TOutputAudioDeviceStream;

class TInputAudioDeviceStream : public TAudioDeviceStream {
public:
  std::string OutputMonitorDeviceID;
  TOutputAudioDeviceStream *OutputMonitorAudioDeviceStream = nullptr; // not owned
  HSTREAM MonitorSplitChannel = 0;
  std::atomic<int32_t> InputBufferSize{0}; // ASIO: bytes waiting in the driver's input stream
  std::vector<TOutputChannel> OutputChannels;

  TInputAudioDeviceStream() = default;
  ~TInputAudioDeviceStream() override;

  // Opens the input by DeviceType. Raises EAudioEngineError with the message on failure; a
  // device that failed to open is left closed.
  void Enable();
  // Initialized and routed to that output.
  bool Enabled(const TOutputAudioDeviceStream *output) const;
  // Removes the route to the output (nullptr: none) and closes the input when no splitter reads
  // its Channel any more. An ASIO root first closes its pairs and channels routed to the same
  // output; DoNotDisableRoot keeps a pair or channel from closing its root in turn.
  void Disable(TOutputAudioDeviceStream *output, bool DoNotDisableRoot);
  // Disable of every route, from the last to the first.
  void DisableAll();
  // Splitters reading Channel: the routes, and for an ASIO root its open pairs and channels.
  int32_t GetActiveOutputChannelsCount() const;

  // Route lookups: a record matches an output by object or by the output's ID.
  bool IsOutputAssigned(const TOutputAudioDeviceStream *output) const;
  int32_t GetOutputAssigned(const TOutputAudioDeviceStream *output) const;
  int32_t GetOutputAssigned(const std::string &deviceID) const;
  POutputChannel GetOutputAssignedRef(const TOutputAudioDeviceStream *output);
  // Moves the route from oldOutput to newOutput in place, with a fresh fade-in and the new
  // output's default matrix.
  void SwapOutputDeviceStream(TOutputAudioDeviceStream *oldOutput, TOutputAudioDeviceStream *newOutput);

  // State file: the route keys when asked (SaveConnections, LoadConnections), the monitor
  // output's ID, then the common keys (DeviceState.cpp).
  using TAudioDeviceStream::LoadState;
  using TAudioDeviceStream::SaveState;
  void SaveState(TIniFile &Ini, bool SaveConnections);
  void LoadState(TIniFile &Ini, bool LoadConnections);

  // Reads the matrix the output mixer uses for this input's route into DefaultMixingMatrix.
  bool GetDefaultMixingMatrix(TOutputAudioDeviceStream *output);
  // Sets a matrix on the route (over one second when faded). False when not routed there or
  // the matrix is empty.
  bool ApplyChannelMatrix(TOutputAudioDeviceStream *output, const TBASSMixingMatrix &matrix, bool Faded);
};

// Opening steps, called by Enable; exposed for the output side and for tests.
void EnableWASAPIInput(TInputAudioDeviceStream &stream);
void EnableASIOInput(TInputAudioDeviceStream &stream);

// Raises the message for a failed WASAPI device initialization (inputs and outputs).
[[noreturn]] void RaiseWASAPIInitError(const std::string &deviceName, bool isInput);
[[noreturn]] void RaiseWASAPIInitError(const std::string &deviceName, bool isInput, int32_t code);
// The hint line of that message for a library error code (empty for codes without a hint).
std::string WASAPIInitErrorHint(int32_t code);

// Capture callback of a WASAPI input: queues each block on the stream's push stream, emptying
// the queue first when more than two seconds wait unread, then lets an open "No output" read
// what is due (TOutputAudioDeviceStreamNULL::PullFromCapture). user: the TInputAudioDeviceStream.
uint32_t WASAPIInputProc(void *buffer, uint32_t length, void *user);
// The one callback of a started ASIO driver, inputs and outputs. user: the driver's
// TASIODeviceUsage.
uint32_t ASIODeviceProc(BOOL input, uint32_t channel, void *buffer, uint32_t length, void *user);

// Per-channel peak of interleaved samples (full-scale fractions); levels.size() is the channel
// count, nothing is measured when it is empty.
void GetChannelPeaksFloat(const void *buffer, uint32_t bytes, TChannelsPeaks &levels);
void GetChannelPeaks16Bit(const void *buffer, uint32_t bytes, TChannelsPeaks &levels);
// The same into a device's atomic levels, without allocating (for the driver thread).
void GetChannelPeaks(const void *buffer, uint32_t bytes, bool isFloat, TAtomicPeaks &levels);
// The same for a buffer of `channels` channels, into levels first .. first + channels - 1.
void GetChannelPeaks(const void *buffer, uint32_t bytes, bool isFloat, TAtomicPeaks &levels, size_t first,
                     size_t channels);

} // namespace velmora
