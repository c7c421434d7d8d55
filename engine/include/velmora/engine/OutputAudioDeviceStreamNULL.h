// Aims: the "No output" device, which plays nowhere but consumes its mix at real-time pace so
// that everything routed to it (meters, views, recordings) runs in real time. A mixer over the
// output's tap is pulled by the capture callbacks right after they queued a block, and by a
// thread of its own whenever no capture does.
//
// Threads: Enable, Disable and StopThread run on the user-interface thread; the pull thread and
// the capture callbacks (PullFromCapture) read PullChannel only, one at a time. StopThread takes
// the output away from the captures and waits for the thread to end before any mixer is freed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "velmora/engine/OutputAudioDeviceStream.h"

namespace velmora {

class TOutputAudioDeviceStreamNULL;

// The pull: each read takes 1.1 x the time passed since the last one from PullChannel, once at
// least channels x 1024 bytes are due, at most 1 MiB per read (after a stall the rest is
// dropped). A capture callback reads right after it queued a block, so the mix moves at the
// capture's own block rate without a wake-up of its own; the thread reads every 10 ms while no
// capture has read for DrivenTimeout, and otherwise only looks every DrivenSleep whether the
// captures still do. While nobody watches the meters and views (SetWatched(false): the window
// is minimised) a capture reads only once UnwatchedStep is due, in fewer and larger reads.
//
// A capture callback runs on a device thread, where the audio library never waits: a read that
// finds the handle table being changed (another thread making or freeing a channel, as a route
// being switched on does) fails like a freed handle. So only the pull thread's own failed read
// (it waits for the table) ends the pulling; a capture's failed read is a read that did not
// happen, and what was due stays due.
class TOutputAudioDeviceStreamNULLThread {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint32_t BufferSize = 1048576;
  static constexpr double PaceFactor = 1.1;
  static constexpr std::chrono::milliseconds Sleep{10};
  static constexpr std::chrono::milliseconds DrivenTimeout{50};
  static constexpr std::chrono::milliseconds DrivenSleep{250};
  static constexpr std::chrono::milliseconds UnwatchedStep{50};

  // Starts at once.
  explicit TOutputAudioDeviceStreamNULLThread(TOutputAudioDeviceStreamNULL *output);
  ~TOutputAudioDeviceStreamNULLThread(); // terminates and waits
  TOutputAudioDeviceStreamNULLThread(const TOutputAudioDeviceStreamNULLThread &) = delete;
  TOutputAudioDeviceStreamNULLThread &operator=(const TOutputAudioDeviceStreamNULLThread &) = delete;

  void Terminate();
  void WaitFor();
  bool Finished() const { return FFinished.load(); }

  // Who moves the mix: what a failure message of the hand-over between the captures and the
  // thread says. Times are seconds ago (negative: never).
  enum class TReader { None, Thread, Capture };
  struct THandOverState {
    bool Registered = false; // the captures read this device
    bool MixerGone = false;  // nobody reads any more
    bool ThreadRunning = false;
    TReader LastReader = TReader::None;
    double SinceCaptureRead = -1; // since a capture last came to read (whether or not it read)
    double SinceRead = -1;        // since the last read by anyone
    uint64_t CaptureCalls = 0;    // capture reads tried
    uint64_t CaptureMisses = 0;   // capture reads that failed (the handle table busy)
  };
  THandOverState HandOverState() const;

  // Reads what is due, unless another thread is reading; byCapture marks a capture's read,
  // which keeps the thread from reading on its own. Never blocks on the other reader.
  void PullDue(bool byCapture);

private:
  void Execute();
  uint64_t BytesFor(double seconds) const;

  TOutputAudioDeviceStreamNULL *FOutputAudioDeviceStreamNULL; // not owned
  const HSTREAM FPull;
  uint64_t FMinimumChunk = 0;
  uint64_t FUnwatchedChunk = 0;
  double FFramesPerSecond = 0;
  uint64_t FFrameBytes = 0; // what is due is reckoned here: a capture looks up no handle for it
  std::vector<uint8_t> FBuffer; // reserved once, used by whoever reads
  std::atomic_flag FReading = ATOMIC_FLAG_INIT;
  std::atomic<int64_t> FLastRead;     // Clock ticks of the last read
  std::atomic<int64_t> FLastCaptureRead{INT64_MIN / 2};
  std::atomic<bool> FMixerGone{false};
  std::atomic<TReader> FLastReader{TReader::None};
  std::atomic<uint64_t> FCaptureCalls{0};
  std::atomic<uint64_t> FCaptureMisses{0};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::mutex FSleepMutex; // the thread's sleep, cut short by Terminate; never taken by a capture
  std::condition_variable FWake;
  std::thread FThread;
};

class TOutputAudioDeviceStreamNULL : public TOutputAudioDeviceStream {
public:
  HSTREAM PullChannel = 0;
  // Called by whichever thread reads (the pull thread or a capture callback) with the bytes each
  // read asks for and what it got; optional, set before Enable. Used by measurements and tests
  // of the pace.
  std::function<void(uint32_t wanted, uint32_t got)> ReadObserver;

  TOutputAudioDeviceStreamNULL() { DeviceType = dtNULL; }
  ~TOutputAudioDeviceStreamNULL() override;

  void Enable();
  void Disable();
  void StopThread();
  bool ThreadRunning() const { return FThread && !FThread->Finished(); }
  // The hand-over between the captures and the pull thread (all false and never while closed).
  TOutputAudioDeviceStreamNULLThread::THandOverState HandOverState() const;

  // Called by a capture callback after it queued a block: reads what is due from every open
  // "No output". Lock-free towards the user-interface thread; any thread may call it.
  static void PullFromCapture();
  // Whether the levels and views of the mix are watched (true at start); called by the window
  // when it is minimised and restored.
  static void SetWatched(bool watched);
  static bool Watched();

private:
  friend class TOutputAudioDeviceStreamNULLThread;
  std::unique_ptr<TOutputAudioDeviceStreamNULLThread> FThread;
};

} // namespace velmora
