// Aims: the "No output" device, which plays nowhere but consumes its mix at real-time pace so
// that everything routed to it (meters, views, recordings) runs in real time. A thread pulls a
// mixer over the output's tap.
//
// Threads: Enable, Disable and StopThread run on the user-interface thread; the pull thread
// reads PullChannel only. StopThread waits for the thread to end before any mixer is freed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "velmora/engine/OutputAudioDeviceStream.h"

namespace velmora {

class TOutputAudioDeviceStreamNULL;

// The pull loop: every 10 ms it reads 1.1 x the time passed from PullChannel, once at least
// channels x 1024 bytes are due, at most 1 MiB per read (after a stall the rest is dropped).
class TOutputAudioDeviceStreamNULLThread {
public:
  static constexpr uint32_t BufferSize = 1048576;
  static constexpr double PaceFactor = 1.1;
  static constexpr std::chrono::milliseconds Sleep{10};

  // Starts at once.
  explicit TOutputAudioDeviceStreamNULLThread(TOutputAudioDeviceStreamNULL *output);
  ~TOutputAudioDeviceStreamNULLThread(); // terminates and waits
  TOutputAudioDeviceStreamNULLThread(const TOutputAudioDeviceStreamNULLThread &) = delete;
  TOutputAudioDeviceStreamNULLThread &operator=(const TOutputAudioDeviceStreamNULLThread &) = delete;

  void Terminate();
  void WaitFor();
  bool Finished() const { return FFinished.load(); }

private:
  void Execute();

  TOutputAudioDeviceStreamNULL *FOutputAudioDeviceStreamNULL; // not owned
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

class TOutputAudioDeviceStreamNULL : public TOutputAudioDeviceStream {
public:
  HSTREAM PullChannel = 0;
  // Called on the pull thread with the bytes each read asks for and what it got; optional, set
  // before Enable. Used by measurements and tests of the pace.
  std::function<void(uint32_t wanted, uint32_t got)> ReadObserver;

  TOutputAudioDeviceStreamNULL() { DeviceType = dtNULL; }
  ~TOutputAudioDeviceStreamNULL() override;

  void Enable();
  void Disable();
  void StopThread();
  bool ThreadRunning() const { return FThread && !FThread->Finished(); }

private:
  friend class TOutputAudioDeviceStreamNULLThread;
  std::unique_ptr<TOutputAudioDeviceStreamNULLThread> FThread;
};

} // namespace velmora
