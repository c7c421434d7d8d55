// Aims: the "No output" device and the thread that consumes its mix at real-time pace.
#include "velmora/engine/OutputAudioDeviceStreamNULL.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

#include <audiolib/mixer.h>

#include "StreamHelpers.h"

namespace velmora {

TOutputAudioDeviceStreamNULLThread::TOutputAudioDeviceStreamNULLThread(TOutputAudioDeviceStreamNULL *output)
    : FOutputAudioDeviceStreamNULL(output), FThread([this] { Execute(); }) {}

TOutputAudioDeviceStreamNULLThread::~TOutputAudioDeviceStreamNULLThread() {
  Terminate();
  WaitFor();
}

void TOutputAudioDeviceStreamNULLThread::Terminate() { FTerminated = true; }

void TOutputAudioDeviceStreamNULLThread::WaitFor() {
  if (FThread.joinable())
    FThread.join();
}

void TOutputAudioDeviceStreamNULLThread::Execute() {
  using Clock = std::chrono::steady_clock;
  pthread_setname_np(pthread_self(), "No output pull"); // 15 characters, shown by top -H
  std::vector<uint8_t> buffer(BufferSize); // reserved once per thread
  const HSTREAM pull = FOutputAudioDeviceStreamNULL->PullChannel;
  const auto &observer = FOutputAudioDeviceStreamNULL->ReadObserver;
  BASS_CHANNELINFO info{};
  BASS_ChannelGetInfo(pull, &info);
  const uint64_t minimumChunk = static_cast<uint64_t>(std::max<uint32_t>(info.chans, 1)) * 1024;

  auto last = Clock::now();
  while (!FTerminated) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    uint64_t want = BASS_ChannelSeconds2Bytes(pull, elapsed * PaceFactor);
    if (want >= minimumChunk) {
      last = now;
      if (want > 0) {
        want = std::min<uint64_t>(want, BufferSize); // after a stall the rest is dropped
        const uint32_t got = BASS_ChannelGetData(pull, buffer.data(), static_cast<uint32_t>(want));
        if (observer)
          observer(static_cast<uint32_t>(want), got);
        if (got == static_cast<uint32_t>(-1))
          break; // the mixer is gone
      }
    }
    std::this_thread::sleep_for(Sleep);
  }
  FFinished = true;
}

TOutputAudioDeviceStreamNULL::~TOutputAudioDeviceStreamNULL() {
  StopThread();
  BASS_StreamFree(PullChannel);
  PullChannel = 0;
}

void TOutputAudioDeviceStreamNULL::Enable() {
  TOutputAudioDeviceStream::Enable();
  PullChannel = BASS_Mixer_StreamCreate(static_cast<uint32_t>(SampleRate), static_cast<uint32_t>(Channels), OutputMixerFlags);
  BASS_Mixer_StreamAddChannel(PullChannel, Channel, RouteSourceFlags);
  FThread = std::make_unique<TOutputAudioDeviceStreamNULLThread>(this);
}

void TOutputAudioDeviceStreamNULL::Disable() {
  StopThread();
  TOutputAudioDeviceStream::Disable();
  // The pull mixer is renewed by every Enable: free the old one.
  BASS_StreamFree(PullChannel);
  PullChannel = 0;
}

void TOutputAudioDeviceStreamNULL::StopThread() {
  if (FThread) {
    FThread->Terminate();
    FThread->WaitFor();
    FThread.reset();
  }
}

} // namespace velmora
