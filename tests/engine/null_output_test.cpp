// Aims: the "No output" device's pull thread: the pace of its reads, what it asks for after a
// stall and the cap of one read, and its end when the output closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

struct Reads {
  std::mutex lock;
  std::vector<uint32_t> wanted;
  std::vector<uint32_t> got;
  void add(uint32_t w, uint32_t g) {
    std::lock_guard<std::mutex> guard(lock);
    wanted.push_back(w);
    got.push_back(g);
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

} // namespace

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
