// Aims: the "No output" device and the reads that consume its mix at real-time pace: from the
// capture callbacks when they run, from its own thread when they do not.
#include "velmora/engine/OutputAudioDeviceStreamNULL.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <audiolib/mixer.h>

#include "StreamHelpers.h"

namespace velmora {

namespace {

using Clock = TOutputAudioDeviceStreamNULLThread::Clock;

// The open "No output" devices that captures read (a slot each; more than this read on their
// own thread only), and how many captures are reading one of them right now: a device leaves
// its slot and then waits until no capture still holds it.
std::array<std::atomic<TOutputAudioDeviceStreamNULLThread *>, 8> DrivenPulls{};
std::atomic<int> CapturesReading{0};
std::atomic<bool> MixWatched{true};

void AddDrivenPull(TOutputAudioDeviceStreamNULLThread *thread) {
  for (auto &slot : DrivenPulls) {
    TOutputAudioDeviceStreamNULLThread *empty = nullptr;
    if (slot.compare_exchange_strong(empty, thread))
      return;
  }
}

void RemoveDrivenPull(TOutputAudioDeviceStreamNULLThread *thread) {
  for (auto &slot : DrivenPulls) {
    TOutputAudioDeviceStreamNULLThread *mine = thread;
    slot.compare_exchange_strong(mine, nullptr);
  }
  while (CapturesReading.load() != 0)
    std::this_thread::yield();
}

bool IsDrivenPull(const TOutputAudioDeviceStreamNULLThread *thread) {
  return std::any_of(DrivenPulls.begin(), DrivenPulls.end(), [thread](const auto &slot) { return slot.load() == thread; });
}

int64_t Ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

Clock::time_point FromTicks(int64_t ticks) { return Clock::time_point(Clock::duration(ticks)); }

// Seconds since the ticks, or -1 for the "never" of FLastCaptureRead.
double SecondsSince(int64_t ticks, Clock::time_point now) {
  return ticks <= INT64_MIN / 4 ? -1.0 : std::chrono::duration<double>(now - FromTicks(ticks)).count();
}

} // namespace

TOutputAudioDeviceStreamNULLThread::TOutputAudioDeviceStreamNULLThread(TOutputAudioDeviceStreamNULL *output)
    : FOutputAudioDeviceStreamNULL(output), FPull(output->PullChannel), FBuffer(BufferSize),
      FLastRead(Ticks(Clock::now())) {
  BASS_CHANNELINFO info{};
  if (!BASS_ChannelGetInfo(FPull, &info))
    FMixerGone = true; // no pull mixer was made: there is nothing to read
  FMinimumChunk = static_cast<uint64_t>(std::max<uint32_t>(info.chans, 1)) * 1024;
  FFramesPerSecond = info.freq;
  FFrameBytes = static_cast<uint64_t>(info.chans) * ((info.flags & BASS_SAMPLE_FLOAT) != 0 ? 4 : 2);
  const double step = std::chrono::duration<double>(UnwatchedStep).count() * PaceFactor;
  FUnwatchedChunk = std::max<uint64_t>(FMinimumChunk, BytesFor(step));
  AddDrivenPull(this);
  FThread = std::thread([this] { Execute(); });
}

TOutputAudioDeviceStreamNULLThread::~TOutputAudioDeviceStreamNULLThread() {
  Terminate();
  WaitFor();
}

void TOutputAudioDeviceStreamNULLThread::Terminate() {
  RemoveDrivenPull(this);
  {
    std::lock_guard<std::mutex> guard(FSleepMutex);
    FTerminated = true;
  }
  FWake.notify_all();
}

void TOutputAudioDeviceStreamNULLThread::WaitFor() {
  if (FThread.joinable())
    FThread.join();
}

uint64_t TOutputAudioDeviceStreamNULLThread::BytesFor(double seconds) const {
  return static_cast<uint64_t>(std::floor(seconds * FFramesPerSecond + 1e-9)) * FFrameBytes;
}

void TOutputAudioDeviceStreamNULLThread::PullDue(bool byCapture) {
  if (FMixerGone.load(std::memory_order_relaxed))
    return;
  if (byCapture) {
    FLastCaptureRead.store(Ticks(Clock::now()), std::memory_order_relaxed);
    FCaptureCalls.fetch_add(1, std::memory_order_relaxed);
  }
  if (FReading.test_and_set(std::memory_order_acquire))
    return; // the other reader takes what is due
  const auto now = Clock::now();
  const int64_t lastRead = FLastRead.load(std::memory_order_relaxed);
  const double elapsed = std::chrono::duration<double>(now - FromTicks(lastRead)).count();
  uint64_t want = elapsed > 0 ? BytesFor(elapsed * PaceFactor) : 0;
  const bool larger = byCapture && !MixWatched.load(std::memory_order_relaxed);
  if (want >= (larger ? FUnwatchedChunk : FMinimumChunk)) {
    FLastRead.store(Ticks(now), std::memory_order_relaxed);
    want = std::min<uint64_t>(want, BufferSize); // after a stall the rest is dropped
    const uint32_t got = BASS_ChannelGetData(FPull, FBuffer.data(), static_cast<uint32_t>(want));
    if (const auto &observer = FOutputAudioDeviceStreamNULL->ReadObserver)
      observer(static_cast<uint32_t>(want), got);
    if (got != static_cast<uint32_t>(-1)) {
      FLastReader.store(byCapture ? TReader::Capture : TReader::Thread, std::memory_order_relaxed);
    } else if (byCapture) {
      // On a device thread this also means the handle table was busy: nothing was read, and
      // the next read takes what is due. Were the mixer really gone, the thread's own read
      // says so once the captures stop coming.
      FCaptureMisses.fetch_add(1, std::memory_order_relaxed);
      FLastRead.store(lastRead, std::memory_order_relaxed);
    } else {
      FMixerGone = true; // the mixer is gone: nobody reads any more
    }
  }
  FReading.clear(std::memory_order_release);
}

TOutputAudioDeviceStreamNULLThread::THandOverState TOutputAudioDeviceStreamNULLThread::HandOverState() const {
  const auto now = Clock::now();
  THandOverState state;
  state.Registered = IsDrivenPull(this);
  state.MixerGone = FMixerGone.load();
  state.ThreadRunning = FThread.joinable() && !FFinished.load();
  state.LastReader = FLastReader.load();
  state.SinceCaptureRead = SecondsSince(FLastCaptureRead.load(), now);
  state.SinceRead = SecondsSince(FLastRead.load(), now);
  state.CaptureCalls = FCaptureCalls.load();
  state.CaptureMisses = FCaptureMisses.load();
  return state;
}

void TOutputAudioDeviceStreamNULLThread::Execute() {
  pthread_setname_np(pthread_self(), "No output pull"); // 15 characters, shown by top -H
  std::unique_lock<std::mutex> sleep(FSleepMutex);
  while (!FTerminated && !FMixerGone) {
    const auto sinceCapture = Clock::now() - Clock::time_point(Clock::duration(FLastCaptureRead.load()));
    const bool driven = sinceCapture < DrivenTimeout;
    if (!driven) {
      sleep.unlock();
      PullDue(false);
      sleep.lock();
    }
    FWake.wait_for(sleep, driven ? DrivenSleep : Sleep, [this] { return FTerminated.load(); });
  }
  FFinished = true;
}

void TOutputAudioDeviceStreamNULL::PullFromCapture() {
  CapturesReading.fetch_add(1);
  for (auto &slot : DrivenPulls)
    if (TOutputAudioDeviceStreamNULLThread *thread = slot.load())
      thread->PullDue(true);
  CapturesReading.fetch_sub(1);
}

void TOutputAudioDeviceStreamNULL::SetWatched(bool watched) { MixWatched = watched; }

bool TOutputAudioDeviceStreamNULL::Watched() { return MixWatched.load(); }

TOutputAudioDeviceStreamNULLThread::THandOverState TOutputAudioDeviceStreamNULL::HandOverState() const {
  return FThread ? FThread->HandOverState() : TOutputAudioDeviceStreamNULLThread::THandOverState{};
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
