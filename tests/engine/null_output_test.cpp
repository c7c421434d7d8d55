// Aims: the "No output" device's pull thread: the pace of its reads, what it asks for after a
// stall and the cap of one read, and its end when the output closes; the hand-over of the
// reads to a capture and back, also when a capture's read finds the handle table busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "fault_injection.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

struct Reads {
  std::mutex lock;
  std::vector<uint32_t> wanted;
  std::vector<uint32_t> got;
  std::vector<std::thread::id> by;
  void add(uint32_t w, uint32_t g) {
    std::lock_guard<std::mutex> guard(lock);
    wanted.push_back(w);
    got.push_back(g);
    by.push_back(std::this_thread::get_id());
  }
  // Reads by `reader` that got something (or did not: -1), and the most one of them asked for.
  size_t countBy(std::thread::id reader, bool failed = false) {
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (size_t i = 0; i < by.size(); ++i)
      n += by[i] == reader && (got[i] == static_cast<uint32_t>(-1)) == failed;
    return n;
  }
  size_t countNotBy(std::thread::id reader) {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<size_t>(std::count_if(by.begin(), by.end(), [reader](std::thread::id id) { return id != reader; }));
  }
  uint32_t mostWantedBy(std::thread::id reader) {
    std::lock_guard<std::mutex> guard(lock);
    uint32_t most = 0;
    for (size_t i = 0; i < by.size(); ++i)
      if (by[i] == reader)
        most = std::max(most, wanted[i]);
    return most;
  }
  size_t count() {
    std::lock_guard<std::mutex> guard(lock);
    return wanted.size();
  }
  uint64_t sum() {
    std::lock_guard<std::mutex> guard(lock);
    uint64_t s = 0;
    for (uint32_t w : wanted)
      s += w;
    return s;
  }
};

void OpenNULL(TOutputAudioDeviceStreamNULL &output, Reads &reads, int32_t rate, int32_t channels) {
  output.Name = NULLOutputName;
  output.ID = NULLOutputName;
  output.SampleRate = rate;
  output.Channels = channels;
  output.ReadObserver = [&reads](uint32_t w, uint32_t g) { reads.add(w, g); };
  output.Enable();
}

// Reads the mix as a capture callback does after each block it queued, every 5 ms. The first
// `failingLookups` handle look-ups on its thread fail as on a device thread that finds the
// handle table being changed.
class FakeCapture {
public:
  explicit FakeCapture(int failingLookups = 0)
      : FThread([this, failingLookups] {
          faults::FailLookupsOnThisThread(failingLookups);
          FId = std::this_thread::get_id();
          FStarted = true;
          while (FRun.load()) {
            TOutputAudioDeviceStreamNULL::PullFromCapture();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {
    while (!FStarted.load())
      std::this_thread::yield();
  }
  ~FakeCapture() { Stop(); }
  void Stop() {
    FRun = false;
    if (FThread.joinable())
      FThread.join();
  }
  std::thread::id Id() const { return FId; }

private:
  std::atomic<bool> FRun{true}, FStarted{false};
  std::thread::id FId;
  std::thread FThread;
};

} // namespace

// A capture that comes, goes and comes back, the second time while the thread sleeps between
// its reads: it takes the reading over each time, and the thread stands in while it is away.
// Its first two reads find the handle table busy (as a route being switched on makes it): that
// ends nothing and asks for no stall's worth.
TEST(NULLOutput, ACaptureTakesTheReadsOverAndBackAndAReadThatFindsTheHandlesBusyEndsNothing) {
  VELMORA_REQUIRE_MIXING_LAYER();
  Reads reads;
  TOutputAudioDeviceStreamNULL output;
  OpenNULL(output, reads, 48000, 2);
  ASSERT_TRUE(waitFor([&] { return reads.count() >= 2; }));
  const double bytesPerSecond = 48000.0 * 2 * sizeof(float);
  {
    FakeCapture capture(2);
    ASSERT_TRUE(waitFor([&] { return reads.countBy(capture.Id()) >= 20; }))
        << "the capture no longer reads: " << DescribeHandOver(output.HandOverState());
    const auto state = output.HandOverState();
    EXPECT_EQ(state.CaptureMisses, 2u) << DescribeHandOver(state);
    EXPECT_FALSE(state.MixerGone) << DescribeHandOver(state);
    EXPECT_TRUE(state.Registered && state.ThreadRunning) << DescribeHandOver(state);
    EXPECT_LT(reads.mostWantedBy(capture.Id()) / bytesPerSecond, 1.0) << "a read of a stall that did not happen";

    // While it reads, the thread stands aside.
    const size_t captureBefore = reads.countBy(capture.Id()), othersBefore = reads.countNotBy(capture.Id());
    ASSERT_TRUE(waitFor([&] { return reads.countBy(capture.Id()) >= captureBefore + 40; }));
    EXPECT_LT(reads.countNotBy(capture.Id()) - othersBefore, 20u) << DescribeHandOver(output.HandOverState());
  }

  // Gone: the thread takes over.
  const size_t threadBefore = reads.count();
  EXPECT_TRUE(waitFor([&] { return reads.count() >= threadBefore + 10; }))
      << "nobody reads: " << DescribeHandOver(output.HandOverState());
  EXPECT_EQ(output.HandOverState().LastReader, TOutputAudioDeviceStreamNULLThread::TReader::Thread);

  // Back: it takes the reading over again. (Its thread may have the first one's id.)
  FakeCapture back;
  const size_t backBefore = reads.countBy(back.Id()), failedBefore = reads.countBy(back.Id(), true);
  EXPECT_TRUE(waitFor([&] { return reads.countBy(back.Id()) >= backBefore + 20; }))
      << "the capture did not take the reads back: " << DescribeHandOver(output.HandOverState());
  EXPECT_EQ(reads.countBy(back.Id(), true), failedBefore);
  back.Stop();
  EXPECT_TRUE(output.ThreadRunning());
  output.Disable();
  EXPECT_FALSE(output.HandOverState().ThreadRunning);
}

TEST(NULLOutput, PullsAtRealTimePaceInChunksOfAtLeast1024BytesPerChannel) {
  VELMORA_REQUIRE_MIXING_LAYER();
  Reads reads;
  TOutputAudioDeviceStreamNULL output;
  OpenNULL(output, reads, 48000, 2);
  ASSERT_TRUE(output.Initialized());
  ASSERT_TRUE(output.ThreadRunning());
  ASSERT_TRUE(waitFor([&] { return reads.count() >= 2; }));

  const auto start = std::chrono::steady_clock::now();
  const uint64_t before = reads.sum();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const uint64_t after = reads.sum();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double bytesPerSecond = 48000.0 * 2 * sizeof(float);
  // Ten per cent more than the time passed; the reads add up however late the thread wakes.
  const double pace = static_cast<double>(after - before) / (seconds * bytesPerSecond);
  EXPECT_GT(pace, 0.9);
  EXPECT_LT(pace, 1.4);
  {
    std::lock_guard<std::mutex> guard(reads.lock);
    for (uint32_t w : reads.wanted)
      EXPECT_GE(w, 2u * 1024u);
  }
  output.Disable();
  EXPECT_FALSE(output.ThreadRunning());
  EXPECT_FALSE(output.Initialized());
}

TEST(NULLOutput, AfterAFiveSecondStallAsksForAboutFiveAndAHalfSecondsCappedAtOneMiB) {
  VELMORA_REQUIRE_MIXING_LAYER();
  const struct {
    int32_t rate, channels;
    bool capped; // 5.5 s of the format is more than 1 MiB
  } cases[] = {{44100, 1, false}, {48000, 2, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz x " + std::to_string(c.channels));
    Reads reads;
    TOutputAudioDeviceStreamNULL output;
    OpenNULL(output, reads, c.rate, c.channels);
    ASSERT_TRUE(waitFor([&] { return reads.count() >= 2; }));

    // Holding the pull mixer blocks the thread's read, as a stalled process would.
    BASS_ChannelLock(output.PullChannel, TRUE);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t blockedAt = reads.count();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    BASS_ChannelLock(output.PullChannel, FALSE);
    ASSERT_TRUE(waitFor([&] { return reads.count() >= blockedAt + 2; }));

    uint32_t afterStall = 0;
    {
      std::lock_guard<std::mutex> guard(reads.lock);
      for (size_t i = blockedAt; i < reads.wanted.size(); ++i)
        afterStall = std::max(afterStall, reads.wanted[i]);
    }
    const double bytesPerSecond = static_cast<double>(c.rate) * c.channels * sizeof(float);
    EXPECT_LE(afterStall, TOutputAudioDeviceStreamNULLThread::BufferSize);
    if (c.capped) {
      EXPECT_EQ(afterStall, TOutputAudioDeviceStreamNULLThread::BufferSize);
    } else {
      EXPECT_GT(afterStall / bytesPerSecond, 5.0 * 1.1 * 0.97);
      EXPECT_LT(afterStall / bytesPerSecond, 5.9 * 1.1 * 1.3); // the wait for the lock may run long
    }
    output.Disable();
  }
}
