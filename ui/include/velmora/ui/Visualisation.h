// Aims: the program-wide values of the visualisation control (one instance each) that the
// waveform module's thread reads through its two callbacks, the stop event, and the waveform
// module's parameter record as the main window fills it.
//
// The callbacks run on the waveform module's thread; they touch only WaveformStopRequested,
// WaveformStopEvent, WaveformTargetWindow, RecordingInProgress and the colour values, and hand
// images to the user-interface thread by a queued call.
#pragma once

#include "velmora/wavelark/Wavelark.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velmora {

class TFormMain;
class TInputAudioDeviceStream;

// Auto-reset event: Set wakes one wait (or the next one), which resets it.
class TWaveformStopEvent {
public:
  void Set();
  // True when the event was set within the time.
  bool WaitFor(int milliseconds);

private:
  std::mutex FMutex;
  std::condition_variable FCondition;
  bool FSignalled = false;
};

// Exists while a waveform view runs (the waveform then counts as running).
inline std::atomic<std::shared_ptr<TWaveformStopEvent>> WaveformStopEvent;
inline std::atomic<bool> WaveformStopRequested{false};
inline std::atomic<TFormMain *> WaveformTargetWindow{nullptr};
// The inputs the two views show (not owned).
inline TInputAudioDeviceStream *SpectrumInputStream = nullptr;
inline TInputAudioDeviceStream *WaveformInputStream = nullptr;

// The waveform module's callbacks.
int32_t WaveformFrameProc(uintptr_t image);
int32_t WaveformColorProc(uintptr_t, uintptr_t, uintptr_t, uint32_t *color1, uint32_t *color2);

// The drawing mode of a "Waveform mode" position (0, 3, 6, 9; any other position 0).
uint32_t WaveformDrawingMode(int position);

// The parameter record for a channel: picture size, colours, "Waveform mode" position, the
// channel's sample rate and the WASAPI output device (-1 for none).
WAVELARK_REALTIME BuildWavelarkRecord(uint32_t channel, int width, int height, uint32_t color1, uint32_t color2,
                                      uint32_t backColor, int waveformModePosition, uint32_t sampleRate,
                                      int32_t wasapiOutputDevice);

} // namespace velmora
