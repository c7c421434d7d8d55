// Aims: an output device (WASAPI render device, ASIO driver root, pair or mono channel, and the
// NULL output): a decoding mixer whose sources are the routes of its inputs, and a tap of it
// that the device side reads (WASAPI render mixer, the driver-wide ASIO output mixer, or the
// NULL output's pull thread).
//
// Threads: every method runs on the user-interface thread; WASAPIOutputProc runs on the render
// thread of the WASAPI slot and only reads WASAPIOutputMixer.
#pragma once

#include <vector>

#include "velmora/engine/AudioDevice.h"

namespace velmora {

class TInputAudioDeviceStream;

class TOutputAudioDeviceStream : public TAudioDeviceStream {
public:
  HSTREAM WASAPIOutputMixer = 0;
  std::vector<TInputAudioDeviceStream *> InputDevicesAssigned;        // routed inputs, not owned
  std::vector<TInputAudioDeviceStream *> InputMonitorDevicesAssigned; // monitor inputs, not owned

  TOutputAudioDeviceStream() = default;
  ~TOutputAudioDeviceStream() override;

  // Opens the output by DeviceType; raises EAudioEngineError on failure. Takes no lock. Call
  // TOutputAudioDeviceStreamNULL::Enable for the NULL output.
  void Enable();
  // Closes the output; its inputs must have been removed or moved first. An ASIO root first
  // closes its open pairs and channels; a pair or channel closes its root when the root has no
  // inputs of its own.
  void Disable();
  // Closes and reopens with the current SampleRate, Channels and BitDepth and reconnects every
  // routed input with a fresh fade-in.
  void ReInitialize();

  // Routes an open input here (one-second fade-in, matrix mixing).
  void AddInputDeviceStream(TInputAudioDeviceStream *input);
  void AddInputMonitorDeviceStream(TInputAudioDeviceStream *input);
  void RemoveInputMonitorDeviceStream(TInputAudioDeviceStream *input);
  // Removes every monitor route, then every route (last to first).
  void DisableAllSources();

private:
  // True while this root closes its pairs and channels, which then must not close it again.
  bool FClosingChildren = false;
};

// Opening steps, called by Enable.
void EnableWASAPIOutput(TOutputAudioDeviceStream &stream);
void EnableASIOOutput(TOutputAudioDeviceStream &stream);
void EnableNULLOutput(TOutputAudioDeviceStream &stream);

// Render callback of a WASAPI output. user: the TOutputAudioDeviceStream.
uint32_t WASAPIOutputProc(void *buffer, uint32_t length, void *user);

} // namespace velmora
