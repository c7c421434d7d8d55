// Aims: the waveform module with the program's record and callbacks: the record's bytes at every
// offset, the pictures of a known signal in each of the four modes, the colours asked for each
// frame (red while recording), a stop that is answered at the next frame, and the refusals.
#include "gl_support.h"

#include "velmora/app/ProgramValues.h"
#include "velmora/recording/ui/RecordingPanel.h"
#include "velmora/ui/Visualisation.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace velmora::test {
namespace {

template <class T> T At(const WAVELARK_REALTIME &r, std::size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char *>(&r) + offset, sizeof v);
  return v;
}

TEST(WavelarkRecord, EveryOffsetAsTheModuleReadsIt) {
  const WAVELARK_REALTIME r = BuildWavelarkRecord(0x12345678u, 930, 270, 0xFF00FF00u, 0xFF008000u, 0xFFF0F0F0u, 2,
                                                  44100, 3);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&r);
  std::vector<bool> named(176, false);
  const auto check = [&](std::size_t offset, std::size_t width, uint64_t value) {
    uint64_t v = 0;
    std::memcpy(&v, bytes + offset, width);
    EXPECT_EQ(v, value) << "offset " << offset;
    for (std::size_t i = 0; i < width; ++i)
      named[offset + i] = true;
  };
  check(0, 8, 0);
  check(8, 4, 0x12345678u);
  check(16, 8, 0);
  check(24, 4, 930);
  check(28, 4, 270);
  check(32, 4, 0xFF00FF00u);
  check(36, 4, 0xFF008000u);
  check(40, 4, 0xFFF0F0F0u);
  check(48, 4, 0xFF000000u);
  check(52, 4, 0xFF000000u);
  check(56, 4, 0xFF000000u);
  check(64, 8, 0);
  check(72, 4, 1);
  check(76, 4, 0);
  check(80, 4, 6); // "PCM average mode"
  check(84, 4, 1);
  check(88, 4, 0);
  EXPECT_EQ(At<float>(r, 92), 1.0f);
  named[92] = named[93] = named[94] = named[95] = true;
  check(96, 8, 0);
  check(104, 8, 441000);
  EXPECT_EQ(At<float>(r, 112), 1.0f);
  named[112] = named[113] = named[114] = named[115] = true;
  check(116, 4, 1860);
  check(124, 4, 4); // WASAPI output device 3, plus one
  check(136, 8, 0);
  check(144, 8, reinterpret_cast<uint64_t>(&WaveformFrameProc));
  check(160, 8, reinterpret_cast<uint64_t>(&WaveformColorProc));
  check(168, 8, 0);
  for (std::size_t i = 0; i < 176; ++i)
    if (!named[i])
      EXPECT_EQ(bytes[i], 0) << "byte " << i << " is not zero";
  // The modes of the four positions, 0 for any other; no WASAPI output: 0.
  const std::pair<int, uint32_t> modes[] = {{0, 0}, {1, 3}, {2, 6}, {3, 9}, {4, 0}, {-1, 0}};
  for (auto [position, mode] : modes)
    EXPECT_EQ(BuildWavelarkRecord(1, 10, 10, 0, 0, 0, position, 48000, -1).Mode, mode) << position;
  EXPECT_EQ(BuildWavelarkRecord(1, 10, 10, 0, 0, 0, 0, 48000, -1).OutputDevice, 0u);
}

// Collects the pictures of one drawing run; stops after `frames` pictures.
struct TRun {
  static inline std::mutex Mutex;
  static inline std::vector<QImage> Pictures;
  static inline std::atomic<int> StopAfter{1};
  static int32_t Frame(uintptr_t image) {
    std::unique_ptr<QImage> picture(reinterpret_cast<QImage *>(image));
    std::lock_guard lock(Mutex);
    if (picture)
      Pictures.push_back(*picture);
    return int(Pictures.size()) >= StopAfter ? -1 : 0;
  }
  static QImage Draw(HSTREAM channel, uint32_t mode, int frames = 1) {
    {
      std::lock_guard lock(Mutex);
      Pictures.clear();
    }
    StopAfter = frames;
    WAVELARK_REALTIME r = BuildWavelarkRecord(channel, 100, 101, 0xFF00FF00u, 0xFF008000u, 0xFFFFFFFFu, 0, 48000, -1);
    r.Mode = mode;
    r.FrameProc = reinterpret_cast<uint64_t>(&Frame);
    EXPECT_EQ(Wavelark_CreateRealTime(&r), 0);
    visual::test::WaitUntil([frames] {
      std::lock_guard lock(Mutex);
      return int(Pictures.size()) >= frames;
    });
    std::lock_guard lock(Mutex);
    return Pictures.empty() ? QImage() : Pictures.back();
  }
};

// 5 s of a 1 kHz sine at 0.5 on the left (and on the right unless leftOnly) as a push stream.
HSTREAM Sine(bool leftOnly) {
  const HSTREAM s = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  std::vector<float> data(48000 * 5 * 2);
  for (std::size_t i = 0; i < data.size() / 2; ++i) {
    const float v = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
    data[2 * i] = v;
    data[2 * i + 1] = leftOnly ? 0.0f : v;
  }
  BASS_StreamPutData(s, data.data(), uint32_t(data.size() * sizeof(float)));
  return s;
}

constexpr QRgb Back = 0xFFFFFFFFu, Color1 = 0xFF00FF00u, Color2 = 0xFF008000u;

// The colour of each row of a column, as runs: {first row, colour}.
void ExpectColumn(const QImage &img, int x, const std::vector<std::pair<int, QRgb>> &runs) {
  ASSERT_FALSE(img.isNull());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const int end = k + 1 < runs.size() ? runs[k + 1].first : img.height();
    for (int y = runs[k].first; y < end; ++y)
      ASSERT_EQ(img.pixel(x, y), runs[k].second) << "row " << y << " of column " << x;
  }
}

TEST(Wavelark, PicturesOfASineInEachMode) {
  const struct {
    uint32_t Mode;
    bool LeftOnly;
    std::vector<std::pair<int, QRgb>> Runs; // column of a picture 101 rows high
  } cases[] = {
      // Power: peak 0.5 from the bottom in the second colour, the RMS (0.354) over it.
      {WAVELARK_MODE_POWER, false, {{0, Back}, {50, Color2}, {65, Color1}}},
      // PCM: −0.5 … 0.5 around the centre.
      {WAVELARK_MODE_PCM, false, {{0, Back}, {25, Color1}, {76, Back}}},
      // PCM average: the mean magnitude (0.318) over the extremes.
      {WAVELARK_MODE_PCM_AVERAGE, false, {{0, Back}, {25, Color2}, {34, Color1}, {67, Color2}, {76, Back}}},
      // Stereo: the left sine above, the silent right channel a line at the lower centre.
      {WAVELARK_MODE_PCM_STEREO, true, {{0, Back}, {12, Color1}, {38, Back}, {75, Color1}, {76, Back}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    const HSTREAM s = Sine(c.LeftOnly);
    const QImage img = TRun::Draw(s, c.Mode);
    ASSERT_EQ(img.size(), QSize(100, 101));
    // 5 s of 10 fill the right half of the picture; the left half is empty.
    for (int x : {60, 80, 99})
      ExpectColumn(img, x, c.Runs);
    if (c.Mode == WAVELARK_MODE_POWER)
      ExpectColumn(img, 20, {{0, Back}});
    else if (c.Mode != WAVELARK_MODE_PCM_STEREO)
      ExpectColumn(img, 20, {{0, Back}, {50, Color2}, {51, Back}}); // the zero line
    BASS_StreamFree(s);
  }
}

TEST(Wavelark, ColoursAreAskedForEachFrameRedWhileRecording) {
  uint32_t c1 = 0, c2 = 0;
  WaveformColor1 = 0xFF0000FFu;
  WaveformColor2 = 0xFF000080u;
  RecordingInProgress = false;
  WaveformColorProc(0, 0, 0, &c1, &c2);
  EXPECT_EQ((std::pair{c1, c2}), (std::pair{0xFF0000FFu, 0xFF000080u}));
  RecordingInProgress = true;
  WaveformColorProc(0, 0, 0, &c1, &c2);
  EXPECT_EQ((std::pair{c1, c2}), (std::pair{0xFFFF2222u, 0xFF990000u}));
  // In a picture: the record's colours give way to the callback's.
  const HSTREAM s = Sine(false);
  const QImage img = TRun::Draw(s, WAVELARK_MODE_PCM);
  EXPECT_EQ(img.pixel(80, 50), 0xFFFF2222u);
  EXPECT_EQ(img.pixel(20, 50), 0xFF990000u);
  RecordingInProgress = false;
  const QImage back = TRun::Draw(s, WAVELARK_MODE_PCM);
  EXPECT_EQ(back.pixel(20, 50), 0xFF000080u); // the theme's second colour on the zero line
  BASS_StreamFree(s);
}

std::atomic<int> CountedFrames{0}, Stops{0};
int32_t CountingFrameProc(uintptr_t image) {
  const int32_t r = WaveformFrameProc(image);
  Stops += r == -1;
  ++CountedFrames;
  return r;
}

TEST(Wavelark, StopIsAnsweredAtTheNextFrame) {
  const HSTREAM s = Sine(false);
  WaveformTargetWindow = nullptr;
  WaveformStopRequested = false;
  auto event = std::make_shared<TWaveformStopEvent>();
  WaveformStopEvent.store(event);
  CountedFrames = 0;
  Stops = 0;
  WAVELARK_REALTIME r = BuildWavelarkRecord(s, 200, 50, 0xFF00FF00u, 0xFF008000u, 0xFFFFFFFFu, 1, 48000, -1);
  r.FrameProc = reinterpret_cast<uint64_t>(&CountingFrameProc);
  ASSERT_EQ(Wavelark_CreateRealTime(&r), 0);
  ASSERT_TRUE(visual::test::WaitUntil([] { return CountedFrames >= 3; }));
  const int before = CountedFrames; // frames finished before the request
  WaveformStopRequested = true;
  ASSERT_TRUE(event->WaitFor(5000)) << "the module did not answer the stop";
  QThread::msleep(200);
  EXPECT_EQ(Stops, 1);
  EXPECT_EQ(CountedFrames, before + 1) << "the stop was not answered by the next frame, or drawing went on";
  WaveformStopEvent.store(nullptr);
  WaveformStopRequested = false;
  BASS_StreamFree(s);
}

TEST(Wavelark, RefusesWhatItCannotDraw) {
  EXPECT_EQ(Wavelark_CreateRealTime(nullptr), 1);
  const HSTREAM s = Sine(false);
  WAVELARK_REALTIME r = BuildWavelarkRecord(s, 0, 50, 0, 0, 0, 0, 48000, -1);
  EXPECT_EQ(Wavelark_CreateRealTime(&r), 2);
  r = BuildWavelarkRecord(s, 100, 50, 0, 0, 0, 0, 0, -1); // no history
  EXPECT_EQ(Wavelark_CreateRealTime(&r), 2);
  r = BuildWavelarkRecord(s, 100, 50, 0, 0, 0, 0, 48000, -1);
  r.FrameProc = 0;
  EXPECT_EQ(Wavelark_CreateRealTime(&r), 3);
  r = BuildWavelarkRecord(0x7FFFFFF0u, 100, 50, 0, 0, 0, 0, 48000, -1);
  EXPECT_EQ(Wavelark_CreateRealTime(&r), 4);
  BASS_StreamFree(s);
}

} // namespace
} // namespace velmora::test
